/*
 * Gives ImGui plain C functions over Qt's clipboard. Both first check that the running application
 * is a GUI one, since QGuiApplication::clipboard() needs that.
 */
#include "ui/shell/UiClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstring>

const char* getClipboardTextForImGui(void*) {
    // Static, because ImGui reads the returned pointer after this function has ended. The extra
    // byte holds the terminator.
    static std::array<char, kClipboardTextLimit + 1> buffer{};
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard) return buffer.data();
    const QByteArray utf8 = clipboard->text(QClipboard::Clipboard).toUtf8();
    // A cut may split a multi-byte character; ImGui drops the incomplete tail.
    const std::size_t length = std::min(static_cast<std::size_t>(utf8.size()), kClipboardTextLimit);
    std::memcpy(buffer.data(), utf8.constData(), length);
    // Hides what a longer earlier text left behind; at 70000 bytes it lands in the last element,
    // 65535.
    buffer[length] = '\0';
    return buffer.data();
}

void setClipboardTextFromImGui(void*, const char* text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->setText(text ? QString::fromUtf8(text) : QString(), QClipboard::Clipboard);
}
