// Helpers of the desktop program's QtTest programs: a private settings
// folder, the windows built as the program builds them, dialogs that answer
// from a script instead of blocking, and small media files made by the
// project's generator.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_dialogs.h"
#include "app/program.h"
#include "shell/shell_test_support.h"

namespace trevalux::apptest {

using namespace trevalux::app;
using shelltest::Generate;
using shelltest::SmallClip;
using shelltest::WriteText;

// Points the settings store at a folder of the test's own; call before the
// QApplication exists.
inline void UsePrivateSettings(const QTemporaryDir& AFolder)
{
    qputenv("XDG_CONFIG_HOME", AFolder.path().toLocal8Bit());
}

// Records every message and question and answers from a script, at once.
class TScriptedDialogs : public TAppDialogs, public shelltest::TScriptedAnswers {
public:
    void Information(QWidget*, const QString& AText) override { Messages.append(AText); }
    bool Confirm(QWidget*, const QString& AText) override { return Ask(AText); }
    QString ChooseFolder(QWidget*, const QString& AHeadline, const QString&) override
    {
        FolderHeadlines.append(AHeadline);
        return Folder;
    }
    QStringList ChooseFiles(QWidget*, const QStringList& AFilters) override
    {
        FileFilters = AFilters;
        ++FileDialogs;
        return Files;
    }

    QStringList Messages;
    QStringList FolderHeadlines;
    QString Folder; // what the folder dialog returns
    QStringList Files; // what the open dialog returns
    QStringList FileFilters;
    int FileDialogs = 0;
};

// The three windows, made as the program makes them, with scripted dialogs.
struct TWindows : TProgramWindows {
    TWindows()
        : TProgramWindows(shelltest::CommonFolder())
    {
        Form1.SetDialogs(&Dialogs);
    }
    ~TWindows() { Form1.SetDialogs(nullptr); }

    bool Show()
    {
        Form1.show();
        return QTest::qWaitForWindowExposed(&Form1);
    }

    template <class T> T* Find(const char* AName) { return Form1.findChild<T*>(QString::fromLatin1(AName)); }
    QComboBox* Combo(const char* AName) { return Find<QComboBox>(AName); }
    QAbstractButton* Button(const char* AName) { return Find<QAbstractButton>(AName); }

    TScriptedDialogs Dialogs;
};

// Picks entry AIndex of ACombo as the user does (the list's activation).
inline void Pick(QComboBox* ACombo, int AIndex)
{
    ACombo->setCurrentIndex(AIndex);
    emit ACombo->activated(AIndex);
}

// A button's caption without its mnemonic marker.
inline QString Caption(const QAbstractButton* AButton)
{
    return AButton->text().remove(QLatin1Char('&'));
}

} // namespace trevalux::apptest

// main() of a window test: a settings folder of its own, then the test.
#define TRX_APP_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        QTemporaryDir settings;                                                                              \
        trevalux::apptest::UsePrivateSettings(settings);                                                     \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
