// Typesets the user manual: a Markdown text into an A4 PDF, with page numbers.
// Usage: vexoral-manual-pdf MANUAL.md OUTPUT.pdf [FONT.ttf]

#include "platform/SafeFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtGlobal>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kBodyPointSize = 10;

// The family of the font file, or the application's default family when it cannot be used.
QString bodyFamily(const char* fontFile) {
    if (fontFile) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(fontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty()) return families.front();
        std::fprintf(stderr, "vexoral-manual-pdf: the font %s cannot be used; the default font is\n", fontFile);
    }
    return QGuiApplication::font().family();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: vexoral-manual-pdf MANUAL.md OUTPUT.pdf [FONT.ttf]\n", stderr);
        return 2;
    }
    // Qt wants a private runtime folder, which a build machine may not have.
    QTemporaryDir runtime;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QGuiApplication application(argc, argv);
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vexoral-manual-pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(source.readAll());

    QTextDocument document;
    document.setDefaultFont(QFont(bodyFamily(argc > 3 ? argv[3] : nullptr), kBodyPointSize));
    document.setMarkdown(markdown);
    if (document.isEmpty()) {
        std::fprintf(stderr, "vexoral-manual-pdf: %s holds no text\n", argv[1]);
        return 1;
    }

    // Typeset in memory, then written whole or not at all, so a failed run leaves no broken manual.
    QByteArray pdf;
    QBuffer output(&pdf);
    if (!output.open(QIODevice::WriteOnly)) return 1;
    {
        QPdfWriter writer(&output);
        writer.setTitle(QStringLiteral("Vexoral Tesk User Manual"));
        writer.setCreator(QStringLiteral("Vexoral Tesk"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        document.print(&writer);
    }
    output.close();
    std::string error;
    if (!Platform::writeFileSafely(argv[2], std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                                   error)) {
        std::fprintf(stderr, "vexoral-manual-pdf: cannot write %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
