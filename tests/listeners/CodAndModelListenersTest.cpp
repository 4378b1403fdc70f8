/*
 * Runs two features from event to result: importing a crystal structure by its COD number and
 * exporting a structure as a 3D model to a file or the clipboard. A local HTTP service plays the
 * database, and the import address in the settings is pointed at it. Downloads, file loads and
 * exports finish later than the event that starts them, so the helpers wait until all work is done
 * before anything is checked. What the user would be told is read from the notification center,
 * counted from a mark taken before the work.
 */
#include "ListenerTestServices.h"

#include "appcore/LoopbackHttpService.h"
#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/RecentFiles.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "io/model/GlbWriter.h"
#include "io/model/ModelSceneBuilder.h"
#include "io/model/UsdaWriter.h"
#include "listeners/ModelExportListeners.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The COD entry the mock serves, as the database would.
const QByteArray kEntry = R"(data_9015662
_cell_length_a 4.5937
_cell_length_b 4.5937
_cell_length_c 2.9587
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'P 42/m n m'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
Ti1 Ti 0.00000 0.00000 0.00000
O1 O 0.30479 0.30479 0.00000
)";

class CodAndModelListeners : public ::testing::Test {
protected:
    void SetUp() override {
        ensureOffscreenApplication();
        // The settings store is shared by all tests of the process, so the defaults are defined
        // only if no earlier test has done it.
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        static VulkanSettings vulkanSettings; // the CVars the UI context reads
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
        shownBefore = ui->notifications().notifications().size();
        ASSERT_TRUE(dir.isValid());
        // Sends downloads into the temporary folder, which is removed with the fixture, and lets a
        // test check that nothing was written.
        files().codFolder = (dir.path() + QStringLiteral("/COD")).toStdString();
        RendererSettings::instance().setOption(RendererOption::Transparency, true);
    }
    void TearDown() override {
        // Drops the address written by serveAt, so that no later test asks a service that is gone.
        SettingsStore::instance().removeGroup("COD");
        services.ui = nullptr;
    }

    // The cast is unchecked: it relies on the bus having been given a ListenerGroups.
    FileListeners& files() { return static_cast<ListenerGroups*>(services.bus.listeners())->files; }

    // Raised as the dialog raises it, then the event loop run until the download, the
    // load it starts and every posted call are done.
    void importFromCod(const std::string& number) {
        services.bus.trigger(ImportStructureFromCodEvent{number});
        QElapsedTimer timer;
        timer.start();
        // One stage starts the next: the download leads to a file load, and both may post calls
        // back. All three counts must therefore be zero together. After 15 seconds the loop gives
        // up, so a stuck import shows as a failed check and not as a test that never ends.
        while ((files().codDownloadsInFlight() > 0 || services.bus.fileTasks().running() > 0 ||
                services.postedCount() > 0) &&
               timer.elapsed() < 15000) {
            // The network replies arrive through the Qt event loop, so it has to run here; the
            // posted calls are run separately by the next line.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            services.runPosted();
        }
        services.runPosted();
    }

    void serveAt(const QString& scheme, quint16 port) {
        // Only the scheme and the port are filled in here. The braces stay in the stored text as
        // the place for the number, so 9015662 is asked for as /cod/9015662.cif, the key under
        // which the replies are registered.
        SettingsStore::instance().writeValue("COD", "CifAddress",
                                             QStringLiteral("%1://127.0.0.1:%2/cod/{}.cif").arg(scheme).arg(port));
    }

    std::vector<std::string> notificationTexts() {
        std::vector<std::string> texts;
        const std::vector<Notification> all = ui->notifications().notifications();
        // Skips what was shown before the mark, so messages from setup or from an earlier case do
        // not count.
        for (std::size_t i = shownBefore; i < all.size(); ++i) texts.push_back(all[i].text);
        return texts;
    }

    std::shared_ptr<Structure> firstStructure() {
        const std::vector<StructureList::StructureRef> all = structures.allStructures();
        // Gives null when no structure is open and also when the first one has been closed in the
        // meantime, so callers check the result.
        return all.empty() ? nullptr : all.front().structure.lock();
    }

    StructureList structures;
    ListenerTestServices services{structures};
    std::unique_ptr<UIContext> ui;
    QTemporaryDir dir;
    std::size_t shownBefore = 0;
};

TEST_F(CodAndModelListeners, ACodNumberOpensItsEntryAsANewFileWithItsAtoms) {
    loopback::HttpService service;
    service.replies["/cod/9015662.cif"] = {200, kEntry};
    serveAt("http", service.port());
    importFromCod("9015662");
    // If the import failed, the first notification is printed with the failure, as it tells the
    // reason.
    ASSERT_EQ(structures.fileCount(), 1u) << (notificationTexts().empty() ? "" : notificationTexts().front());
    const std::string path = structures.fileInfos().front().pathText;
    EXPECT_EQ(std::filesystem::path(path).filename(), "9015662.cif");
    const std::shared_ptr<Structure> structure = firstStructure();
    ASSERT_NE(structure, nullptr);
    // Brings the structure up to date first, because the counts below are read from its cached
    // entity lists.
    ApplyPendingUpdate{}.execute(*structure);
    EXPECT_EQ(structure->entityLists.copy(&EntityListCache::atoms).size(), 2u) << "Ti1 and O1";
    // The symmetry of P 42/m n m turns the two listed atoms into six: Ti at the origin also lies
    // at the cell's center, and O at (x, x, 0) has four places.
    EXPECT_EQ(structure->entityLists.copy(&EntityListCache::unitCellAtoms).size(), 6u) << "two Ti and four O in the cell";
    const std::vector<std::string> recent = RendererSettings::instance().recentFiles.entries();
    EXPECT_NE(std::find(recent.begin(), recent.end(), path), recent.end()) << "a recent file like any other";
    EXPECT_TRUE(notificationTexts().empty());
}

TEST_F(CodAndModelListeners, EveryFailedImportSaysWhyAndOpensNothing) {
    loopback::HttpService plain;
    plain.replies["/cod/1.cif"] = {200, "<html><body>Maintenance</body></html>"};
    // The header announces 40,000,000 bytes while the body is one character, so the import has to
    // refuse the reply by its announced length.
    plain.replies["/cod/2.cif"] = {200, "x", "Content-Length: 40000000\r\n", false}; // more than a CIF may be
    loopback::ThrowawayCertificate tls;
    // The certificate is made only if Qt supports TLS at all. If either step fails, no secure
    // service is started.
    const bool haveTls = QSslSocket::supportsSsl() && tls.make();
    std::unique_ptr<loopback::HttpService> secure;
    if (haveTls) {
        secure = std::make_unique<loopback::HttpService>(tls.server());
        // This service would deliver a valid entry, so the certificate is the only thing that can
        // make the case fail.
        secure->replies["/cod/9015662.cif"] = {200, kEntry};
    }
    // Each case names a part of the message that tells its reason. Port 0 in the certificate row
    // means that the secure service could not be started.
    const struct {
        const char* name;
        QString scheme;
        quint16 port;
        const char* number;
        const char* says;
    } cases[] = {
        {"an unknown number", "http", plain.port(), "7777777", "no entry with this number"},
        {"no number", "http", plain.port(), "77a", "one to eight digits"},
        {"a refused connection", "http", loopback::closedPort(), "1000041", "could not be reached"},
        {"an untrusted certificate", "https", secure ? secure->port() : quint16(0), "9015662", "certificate"},
        {"an oversized reply", "http", plain.port(), "2", "larger than"},
        {"a reply that is no CIF", "http", plain.port(), "1", "not a CIF"},
    };
    for (const auto& c : cases) {
        // Reports the missing certificate as a failure instead of skipping it silently, and still
        // runs the remaining cases.
        if (c.port == 0) {
            ADD_FAILURE() << c.name << ": openssl could not make the test certificate";
            continue;
        }
        SCOPED_TRACE(c.name);
        // Moves the mark forward for each case, so that exactly one new notification is expected
        // every time.
        shownBefore = ui->notifications().notifications().size();
        serveAt(c.scheme, c.port);
        importFromCod(c.number);
        EXPECT_EQ(structures.fileCount(), 0u);
        const std::vector<std::string> shown = notificationTexts();
        // Must stop the test when the list is empty, because the lines below read its first
        // element.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.number), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(c.says), std::string::npos) << shown[0];
        EXPECT_EQ(ui->notifications().notifications().back().kind, kNotificationError);
    }
    // The folder may be absent or may exist empty; only a file inside it is a failure.
    EXPECT_FALSE(std::filesystem::exists(files().codFolder) && !std::filesystem::is_empty(files().codFolder))
        << "nothing was written";
    if (secure) {
        // The connection has to end at the certificate, before any request is sent. A count above
        // zero would mean the import went on in spite of it.
        EXPECT_EQ(secure->requests, 0);
    }
}

TEST_F(CodAndModelListeners, TheGlbOnTheClipboardIsTheFileByteForByteAndTheUsdIsTheSameModel) {
    // The file is loaded by a background task, so a plain trigger could return before the
    // structure exists.
    services.triggerAndWait(OpenFileEvent{std::string(VX_PROGRAM_DIR) + "/Examples/Rutile.jvxr", 0});
    const std::shared_ptr<Structure> rutile = firstStructure();
    ASSERT_NE(rutile, nullptr);
    ApplyPendingUpdate{}.execute(*rutile);

    const std::string path = (dir.path() + QStringLiteral("/Rutile.glb")).toStdString();
    WriteModelFileEvent write;
    write.structure = rutile;
    write.filePath = path;
    services.triggerAndWait(write);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // A binary glTF file starts with these four characters.
    EXPECT_TRUE(written.startsWith("glTF"));

    CopyModelToClipboardEvent copy;
    copy.structure = rutile;
    services.triggerAndWait(copy);
    // The clipboard owns this object, and the next copy replaces it. It is therefore fetched again
    // below and not reused.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat(QString::fromLatin1(kGlbMimeType)));
    // The comparison is exact, so building the model twice from an unchanged structure has to give
    // the same bytes.
    EXPECT_EQ(mime->data(QString::fromLatin1(kGlbMimeType)), written);

    copy.format = ModelFormat::Usda;
    services.triggerAndWait(copy);
    mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    // The expected text is made directly by the builder and the writer, with the same settings and
    // without the listener, so a difference points to the way through the clipboard.
    const std::string usda = writeUsda(buildModelScene(rutile, RendererSettings::instance()));
    EXPECT_EQ(mime->data(QString::fromLatin1(kUsdaMimeType)).toStdString(), usda);
    EXPECT_EQ(mime->text().toStdString(), usda) << "also as text, for any editor";

    const std::vector<std::string> shown = notificationTexts();
    // One message per job, in the order of the jobs: the file, the GLB copy and the USD copy.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "3D model was successfully written to file.");
    EXPECT_EQ(shown[1], "3D model (GLB) copied to the clipboard.");
    EXPECT_EQ(shown[2], "3D model (USD) copied to the clipboard.");
}

TEST_F(CodAndModelListeners, AViewThatShowsNothingOrAFolderThatCannotBeWrittenIsSaid) {
    services.triggerAndWait(OpenFileEvent{std::string(VX_PROGRAM_DIR) + "/Examples/Rutile.jvxr", 0});
    const std::shared_ptr<Structure> rutile = firstStructure();
    ASSERT_NE(rutile, nullptr);
    ApplyPendingUpdate{}.execute(*rutile);

    WriteModelFileEvent write;
    write.structure = rutile;
    // The folders in this path do not exist. The export is expected to report that and not to
    // create them.
    write.filePath = (dir.path() + QStringLiteral("/missing/folder/Rutile.glb")).toStdString();
    services.triggerAndWait(write);
    {
        // Writing to the scene needs the exclusive lock. The block ends before the next event is
        // raised, because the export reads the structure and could otherwise wait for a lock this
        // thread still holds.
        std::unique_lock lock(rutile->registryMutex);
        rutile->sceneContext()->visibility = 0;
    }
    EXPECT_FALSE(drawsModelGeometry(*rutile));
    // The folder exists this time, so only the empty view can stop the export.
    write.filePath = (dir.path() + QStringLiteral("/Rutile.glb")).toStdString();
    services.triggerAndWait(write);
    // Puts a known text on the clipboard. Finding it there afterwards shows that a failed copy
    // leaves the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    CopyModelToClipboardEvent copy;
    copy.structure = rutile;
    services.triggerAndWait(copy);

    EXPECT_FALSE(std::filesystem::exists(write.filePath));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    const std::vector<std::string> shown = notificationTexts();
    // Three attempts give three messages in order: the missing folder, the empty view when
    // writing, and the empty view when copying.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find("could not be written"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("shows nothing"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("could not be copied"), std::string::npos) << shown[2];
}

} // namespace
