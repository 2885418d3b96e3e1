// A shared library loaded at run time, closed when its handle goes. The
// binding of the media libraries, the AMR-NB adapter and the frame-hook
// plug-ins all load through it, so every library is found the same way: by
// its full path in the given folder first, then by its bare name through the
// system's own search. Neither PATH nor the current directory plays a part.
//
// Example:
//   TModule lib = TModule::Open(folder, "libopencore-amrnb.so.0");
//   if (!lib)
//       return lib.Error();              // the system's reason (dlerror)
//   TModule::TSymbol init = lib.Symbol("Encoder_Interface_init");
//   if (!init)
//       return init.Error;
#pragma once

#include <string>

namespace trevalux {

class TModule {
public:
    // An entry point, or the system's reason why there is none.
    struct TSymbol {
        void* Address = nullptr;
        std::string Error;
        explicit operator bool() const { return Address != nullptr; }
    };

    TModule() = default;
    ~TModule();
    TModule(TModule&& AOther) noexcept;
    TModule& operator=(TModule&& AOther) noexcept;
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    // Loads AName from AFolder (when not empty) by its full path, then by the
    // bare name. An empty module on failure, whose Error() says why (the
    // system's text for the last attempt).
    static TModule Open(const std::string& AFolder, const std::string& AName);

    explicit operator bool() const { return Handle != nullptr; }
    const std::string& Error() const { return FError; }

    // The entry point AName of a loaded module.
    TSymbol Symbol(const char* AName) const;

    // Gives up the handle without closing it: the library stays mapped until
    // the process ends (for libraries whose code may still run at exit).
    void Release();

private:
    void Close();

    void* Handle = nullptr;
    std::string FError;
};

} // namespace trevalux
