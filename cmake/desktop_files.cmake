# The desktop program's companions and the installed layout.
#
# Under the prefix the programs live together in lib/trevalux/, with the
# engine's Common/ folder and the help file beside them, exactly as they sit
# in the build tree's bin/ (the engine finds Common/ next to the program, the
# Help menu finds help/index.html there). bin/ gets links to both programs;
# the desktop entry, the icon and the AppStream file go where desktops look.
include(GNUInstallDirs)

set(TRX_APP_ID "example.quillon.Trevalux")
set(TRX_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/trevalux")

# The help file beside the program in the build tree too.
configure_file(${PROJECT_SOURCE_DIR}/help/index.html ${CMAKE_BINARY_DIR}/bin/help/index.html COPYONLY)

# The programs find the engine library beside them, as in the build tree.
install(TARGETS trevalux_engine LIBRARY DESTINATION ${TRX_PROGRAM_DIR})
foreach(program trevalux trevalux-cli)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${program} RUNTIME DESTINATION ${TRX_PROGRAM_DIR})
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK \"../${TRX_PROGRAM_DIR}/${program}\"
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" SYMBOLIC)")
  endif()
endforeach()
install(TARGETS myutil LIBRARY DESTINATION ${TRX_PROGRAM_DIR}/Common)
install(FILES help/index.html DESTINATION ${TRX_PROGRAM_DIR}/help)
install(FILES data/${TRX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${TRX_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/${TRX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
