/*
 * Hands text to the clipboard through ImGui's two callbacks and reads it back, with Qt's own
 * clipboard as the witness.
 */
#include "DevicelessVulkanContext.h"

#include "ui/shell/UiClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

QGuiApplication& application() { return uitest::offscreenApplication(); }

} // namespace

TEST(UiClipboardTest, LongTextIsReadAsItsFirst65535Bytes) {
    application();
    std::string text(70000, 'x');
    // The letters cycle through the alphabet, so text read from a wrong offset would differ.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    setClipboardTextFromImGui(nullptr, text.c_str());
    const char* read = getClipboardTextForImGui(nullptr);
    ASSERT_EQ(std::strlen(read), kClipboardTextLimit);
    EXPECT_EQ(std::string(read), text.substr(0, kClipboardTextLimit));
}

TEST(UiClipboardTest, TextRoundTripsAndANullTextEmptiesTheClipboard) {
    application();
    setClipboardTextFromImGui(nullptr, "Å 3.5");
    EXPECT_STREQ(getClipboardTextForImGui(nullptr), "Å 3.5");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Å 3.5"));
    setClipboardTextFromImGui(nullptr, nullptr);
    // Even an emptied clipboard has to read as an empty string, because a null result would fail
    // this comparison.
    EXPECT_STREQ(getClipboardTextForImGui(nullptr), "");
}
