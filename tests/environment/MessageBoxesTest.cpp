/*
 * Checks where a fatal error or a warning goes, before and after the application exists. Setting a
 * presenter stands for the application being there: without it the text goes to standard error
 * alone, with it the box is handed to the presenter too. Log messages are caught by a Qt message
 * handler and boxes by a recording presenter, so no window opens.
 */
#include "environment/MessageBoxes.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LoggedLine {
    QtMsgType type;
    std::string category;
    std::string text;
};
// A Qt message handler is a plain function and cannot capture the fixture, so the fixture leaves a
// pointer to its list here. Null means that nobody is recording.
std::vector<LoggedLine>* g_lines = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category pointer may be null, which std::string does not accept.
    if (g_lines) g_lines->push_back({type, context.category ? context.category : "", message.toStdString()});
}

struct Shown {
    MessageBoxKind kind;
    std::string title, text;
};

class MessageBoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines = &lines;
        previous = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override {
        // The handler goes before the list it fills, and the presenter, which holds this, must be
        // gone before the fixture is destroyed.
        qInstallMessageHandler(previous);
        g_lines = nullptr;
        setMessageBoxPresenter({});
    }
    void usePresenter() {
        setMessageBoxPresenter([this](MessageBoxKind kind, const std::string& title, const std::string& text, QWidget*) {
            shown.push_back({kind, title, text});
        });
    }
    std::vector<LoggedLine> lines;
    std::vector<Shown> shown;
    QtMessageHandler previous = nullptr;
};

TEST_F(MessageBoxesTest, FatalErrorBeforeTheApplicationGoesToStandardErrorOnly) {
    testing::internal::CaptureStderr();
    showFatalErrorBox("Cannot find the main program directory ''.");
    const std::string err = testing::internal::GetCapturedStderr();
    // The title, the message and then a blank line.
    EXPECT_EQ(err, "Vexoral - Fatal Error!\nCannot find the main program directory ''.\n\n");
    EXPECT_TRUE(lines.empty()) << "nothing reaches the log before the application exists";
}

TEST_F(MessageBoxesTest, FatalErrorAfterStartUpLogsTwoCriticalLinesThenShowsTheBox) {
    usePresenter();
    // The captured text is not looked at; this keeps it out of the test output.
    testing::internal::CaptureStderr();
    showFatalErrorBox("Failed to create the Vexoral renderer.");
    testing::internal::GetCapturedStderr();
    // Title and message are log lines of their own, in this order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].category, "Vexoral.APP");
    EXPECT_EQ(lines[0].text, "Vexoral - Fatal Error!");
    EXPECT_EQ(lines[1].text, "Failed to create the Vexoral renderer.");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::Critical);
    EXPECT_EQ(shown[0].title, "Vexoral - Fatal Error!");
}

TEST_F(MessageBoxesTest, WarningIsShownButNotLogged) {
    testing::internal::CaptureStderr();
    showWarningBox("before");
    usePresenter();
    showWarningBox("after");
    const std::string err = testing::internal::GetCapturedStderr();
    // Both calls reach standard error: the presenter adds to it and does not replace it.
    EXPECT_EQ(err, "Vexoral - Warning!\nbefore\n\nVexoral - Warning!\nafter\n\n");
    ASSERT_EQ(shown.size(), 1u) << "before the application exists only standard error sees it";
    EXPECT_EQ(shown[0].kind, MessageBoxKind::Warning);
    EXPECT_EQ(shown[0].title, "Vexoral - Warning!");
    EXPECT_EQ(shown[0].text, "after");
    EXPECT_TRUE(lines.empty());
}

} // namespace
