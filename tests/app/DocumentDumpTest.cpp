#include "ProgramSandbox.h"
#include "appcore/StructureList.h"
#include "io/native/NativeDocument.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The real program under the virtual display with one small file, ended as a session
// ends it (SIGTERM): its tear-down leaves the open file in the dump folder.
TEST(DocumentDump, TearDownSavesEachOpenFileAsADocumentThatReopens) {
    VX_REQUIRE_DISPLAY();
    ProgramSandbox sandbox;
    const QTemporaryDir& work = sandbox.work;
    const QString dump = work.path() + "/dump"; // not there yet: the program makes it
    const QString xyz = sandbox.writeWater();
    ASSERT_FALSE(xyz.isEmpty());
    QProcessEnvironment env = sandbox.environment();
    env.insert("VEXORAL_DUMP_DOCUMENTS", dump);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VX_EXECUTABLE), {QStringLiteral("--log-to-stderr"), xyz});
    ASSERT_TRUE(program.waitForStarted());
    // A busy machine can take far longer than usual to open the file: wait for the program to
    // say it did, then still running a while later, its view has shown the file.
    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    while (!log.contains("Opened the file") && waited.elapsed() < 90000) {
        ASSERT_FALSE(program.waitForFinished(200)) << (log + program.readAllStandardError()).toStdString();
        log += program.readAllStandardError();
    }
    ASSERT_TRUE(log.contains("Opened the file")) << log.toStdString();
    ASSERT_FALSE(program.waitForFinished(4000)) << (log + program.readAllStandardError()).toStdString();
    program.terminate();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not end on SIGTERM";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

    const QStringList dumped = QDir(dump).entryList(QDir::Files);
    ASSERT_EQ(dumped, QStringList{"0.jvxr"}) << "the first file's id is 0";
    QFile file(dump + "/0.jvxr");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    OpenStructures reopened;
    const NativeReadResult read = readNativeDocument(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
        NativeEncoding::Json, reopened, true);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.structures.size(), 1u);
    Structure& water = *read.structures[0];
    ApplyPendingUpdate{}.execute(water);
    EXPECT_EQ(water.entityLists.copy(&EntityListCache::atoms).size(), 3u);
    const std::uint32_t active = water.cameraManager.activeCamera();
    ASSERT_TRUE(water.viewManager.isView(active)) << "the view went with it";

    // Reset once its viewport showed it: no longer the default camera 25 Å in front of
    // the origin, but looking at the molecule from close by.
    const CameraHandle view(&water, active);
    const Scene::Vec3f lookAt = view.lookAt();
    const Scene::Vec3f position = view.position();
    EXPECT_NEAR(lookAt[0], 0.0f, 1e-3f);
    EXPECT_GT(lookAt[1], 0.2f) << "between the oxygen and the hydrogens";
    EXPECT_LT(lookAt[1], 0.45f);
    EXPECT_NEAR(lookAt[2], 0.0f, 1e-3f);
    const float distance = std::hypot(position[0] - lookAt[0], position[1] - lookAt[1], position[2] - lookAt[2]);
    EXPECT_GT(distance, 1.0f);
    EXPECT_LT(distance, 20.0f) << "still the default distance of 25";
}

} // namespace
