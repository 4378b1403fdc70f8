/*
 * Registers a program as the handler of chemistry file types inside temporary XDG folders and lets
 * the real xdg-mime tool judge the result. Rules::apply writes the associations for a set of group
 * flags, and Rules::probe reads them back into such flags. A second, competing program takes over
 * types in between, so the tests can tell giving up one's own default from destroying someone
 * else's. The last test takes the same path through the dialog, with the desktop refresh and the
 * notification replaced by recorders.
 */
#include "ui/dialogs/OpenFilesWithDialog.h"

#include "../ImGuiTestContext.h"

#include "ui/shell/LayerStack.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using uitest::ImGuiTestContext;
namespace Rules = OpenFilesWithRules;

namespace {

// Temporary XDG folders with a program of ours and another one; xdg-mime, run on exactly
// these folders, says who the desktop's default is.
class FileAssociations : public ::testing::Test {
protected:
    // The set-up is here and not in a constructor because GTEST_SKIP and the ASSERT macros return
    // from the function, which a constructor does not allow.
    void SetUp() override {
        xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty()) GTEST_SKIP() << "xdg-mime (xdg-utils) is not installed";
        ASSERT_TRUE(root.isValid());
        folders.dataHome = (root.path() + "/data").toStdString();
        folders.configHome = (root.path() + "/config").toStdString();
        QDir().mkpath(root.path() + "/data/applications");
        QDir().mkpath(root.path() + "/config");
        // This folder stays empty and later serves as the system-wide data and configuration
        // directory.
        QDir().mkpath(root.path() + "/system");
        program = executable("vexoral");
        const std::string other = executable("otherviewer");
        // The stream is a temporary, so the entry is flushed and closed at the end of the
        // statement, before xdg-mime reads it. Its MimeType line makes the other program a
        // candidate for CIF and XYZ even when no default is set.
        std::ofstream(folders.dataHome / "applications" / "otherviewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Other Viewer\nExec=" << other << " %f\n"
            << "MimeType=chemical/x-cif;chemical/x-xyz;\n";
    }

    // Creates a small script with execute permission, so the desktop entries name a program that
    // really exists, and returns its full path for their Exec line.
    std::string executable(const char* name) {
        const QString path = root.path() + "/bin/" + name;
        QDir().mkpath(root.path() + "/bin");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path.toStdString();
    }

    // xdg-mime with nothing of the machine's own desktop set-up in reach.
    QString xdg(const QStringList& arguments) {
        // Starts out empty, so the child process receives only the variables set below. PATH is
        // still needed for the tools the script calls.
        QProcessEnvironment environment;
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", root.path());
        environment.insert("XDG_DATA_HOME", QString::fromStdString(folders.dataHome.string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folders.configHome.string()));
        // Left unset, the XDG directory lists fall back to the machine's own system folders, whose
        // associations could change the answers.
        environment.insert("XDG_DATA_DIRS", root.path() + "/system");
        environment.insert("XDG_CONFIG_DIRS", root.path() + "/system");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(xdgMime, arguments);
        EXPECT_TRUE(process.waitForFinished(20000));
        // Trimming removes the line feed after the name, so results compare equal to a plain
        // desktop file name; with no default the text is empty.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString defaultFor(const char* mimeType) { return xdg({"query", "default", mimeType}); }

    QString xdgMime;
    QTemporaryDir root;
    XdgAssociations::Folders folders;
    // Path of the stub that plays our program; the entry's Exec line must name it.
    std::string program;
};

TEST_F(FileAssociations, RegisteringCifMakesUsTheDefaultAndUnregisteringLeavesAnotherProgramsDefault) {
    xdg({"default", "otherviewer.desktop", "chemical/x-xyz"});
    ASSERT_EQ(defaultFor("chemical/x-xyz"), "otherviewer.desktop") << "the oracle sees the other program";

    Rules::GroupFlags flags = Rules::vexoralOnly();
    flags[1] = true; // CIF
    ASSERT_TRUE(Rules::apply(folders, flags, program));
    EXPECT_EQ(defaultFor("chemical/x-cif"), "vexoral-tesk.desktop");
    EXPECT_TRUE(XdgAssociations::isRegistered(folders, "chemical/x-cif"));
    EXPECT_EQ(defaultFor("chemical/x-xyz"), "otherviewer.desktop") << "XYZ was not asked for";

    // The dialog opens with what the desktop says.
    const Rules::GroupFlags probed =
        Rules::probe([&](std::string_view type) { return XdgAssociations::isRegistered(folders, type); });
    EXPECT_TRUE(probed[0]);
    EXPECT_TRUE(probed[1]);
    EXPECT_FALSE(probed[6]);

    // CIF now belongs to the other program although we registered it earlier. Applying flags
    // without CIF may remove only our own claim, not this newer one.
    xdg({"default", "otherviewer.desktop", "chemical/x-cif"});
    ASSERT_TRUE(Rules::apply(folders, Rules::vexoralOnly(), program));
    EXPECT_EQ(defaultFor("chemical/x-cif"), "otherviewer.desktop") << "another program's default stays";
    EXPECT_EQ(defaultFor("chemical/x-xyz"), "otherviewer.desktop");
}

TEST_F(FileAssociations, VexoralOnlyRegistersTheTwoNativeTypesAndGivesUpTheRest) {
    // registerAll does not touch the native row, so it starts from vexoralOnly, which has that row
    // set; together they cover all groups.
    ASSERT_TRUE(Rules::apply(folders, Rules::registerAll(Rules::vexoralOnly()), program));
    EXPECT_EQ(defaultFor("chemical/x-gaussian-cube"), "vexoral-tesk.desktop");
    EXPECT_EQ(defaultFor("chemical/x-shelx"), "vexoral-tesk.desktop");

    ASSERT_TRUE(Rules::apply(folders, Rules::vexoralOnly(), program));
    EXPECT_EQ(defaultFor("application/x-vexoral-jvxr"), "vexoral-tesk.desktop");
    EXPECT_EQ(defaultFor("application/x-vexoral-vxr"), "vexoral-tesk.desktop");
    for (const char* type : {"chemical/x-cif", "chemical/x-shelx", "chemical/x-gaussian-cube", "chemical/x-xyz",
                             "chemical/x-turbomole-coord"})
        EXPECT_NE(defaultFor(type), "vexoral-tesk.desktop") << type; // none, or the other program by its entry

    // The desktop entry lists what we open, and the MIME package names the patterns.
    std::ifstream entry(folders.dataHome / "applications" / "vexoral-tesk.desktop");
    const std::string text((std::istreambuf_iterator<char>(entry)), {});
    // The line feed in the searched text matters: it proves that the list ends after the two
    // native types and that the types given up are gone.
    EXPECT_NE(text.find("MimeType=application/x-vexoral-jvxr;application/x-vexoral-vxr;\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Exec=" + program + " %f\n"), std::string::npos) << text;
    std::ifstream package(folders.dataHome / "mime" / "packages" / "vexoral-tesk.xml");
    const std::string xml((std::istreambuf_iterator<char>(package)), {});
    EXPECT_NE(xml.find("<glob pattern=\"*.vxr\"/>"), std::string::npos) << xml;
    // The package follows the registered types too, so a pattern of a type that was given up must
    // not remain.
    EXPECT_EQ(xml.find("*.cif"), std::string::npos);

    // "Register All" leaves the native row as it was.
    Rules::GroupFlags none{};
    const Rules::GroupFlags all = Rules::registerAll(none);
    EXPECT_FALSE(all[0]);
    EXPECT_TRUE(all[8]);
}

TEST(FileAssociationEntry, AProgramPathWithBlanksIsOneQuotedArgument) {
    EXPECT_EQ(XdgAssociations::execLine("/opt/vexoral/bin/vexoral"), "/opt/vexoral/bin/vexoral %f");
    EXPECT_EQ(XdgAssociations::execLine("/opt/My Programs/vexoral"), "\"/opt/My Programs/vexoral\" %f");
    // In the file: \" for a quote, \\\\ for a backslash, %% for a percent sign.
    EXPECT_EQ(XdgAssociations::execLine("/opt/a\"b\\c 100%/v"), "\"/opt/a\\\\\"b\\\\\\\\c 100%%/v\" %f");
    const XdgAssociations::Folders nowhere{"/nonexistent", "/nonexistent"};
    EXPECT_FALSE(Rules::apply(nowhere, Rules::vexoralOnly(), "/opt/v\nMimeType=x/y"))
        << "a line break would add keys to the entry";
}

TEST_F(FileAssociations, TheDialogProbesOnItsFirstFrameAndWritesOnOk) {
    ASSERT_TRUE(Rules::apply(folders, Rules::registerAll(Rules::vexoralOnly()), program));
    // Takes CIF away again, so the dialog has to find one group off among others that are on.
    xdg({"default", "otherviewer.desktop", "chemical/x-cif"});
    ImGuiTestContext ui;
    LayerStack stack{nullptr};
    std::vector<std::string> notes;
    int refreshed = 0;
    OpenFilesWithServices services;
    services.folders = folders;
    services.programPath = program;
    // Counts the call instead of refreshing a desktop; the notification below is likewise only
    // stored.
    services.refreshDesktop = [&](const XdgAssociations::Folders&) { ++refreshed; };
    services.notify = [&](std::uint32_t, const std::string& text) { notes.push_back(text); };
    ImGuiLayerOpenFilesWith dialog(&stack, services);
    ui.frame([&] { dialog.onImGuiRender(); });
    ui.frame([&] { dialog.onImGuiRender(); });
    EXPECT_FALSE(dialog.flags[1]) << "CIF belongs to the other program";
    EXPECT_TRUE(dialog.flags[2]);
    // Stands for the OK button. The flags are written as probed, so CIF stays with the other
    // program and SHELX stays ours.
    dialog.acceptRequested = true;
    ui.frame([&] { dialog.onImGuiRender(); });
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "File formats have been updated.");
    EXPECT_EQ(defaultFor("chemical/x-cif"), "otherviewer.desktop");
    EXPECT_EQ(defaultFor("chemical/x-shelx"), "vexoral-tesk.desktop");
}

} // namespace
