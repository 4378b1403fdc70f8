/*
 * Holds the INI reader and writer to the behaviour of QSettings. For a case, one value is written
 * once by iniFileText and once by QSettings, the two texts are compared byte for byte, and then
 * our text is read by both parsers. The other tests cover the comparison of values that have lost
 * their type in the file, and the tolerance for files edited by hand.
 */
#include "environment/IniFile.h"

#include <QColor>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    // The part before the first slash is the section. A key without a slash belongs to the section
    // General, so a group that is itself named General needs another spelling in the file.
    QString key;
    QVariant value;
};

// What the settings file holds in practice and the corners of its text form.
std::vector<Case> cases() {
    // Several cases aim at one trap each. After the escape for character 1, an unescaped "af"
    // would be read as further digits of the escape, and likewise the 1 after the null character.
    // Text starting with @ must not come back as a rectangle. 1 << 40 does not fit into 32 bits,
    // and the double needs 17 digits. The byte array literal is split so that \xff does not
    // swallow "abc", and its length 6 is given because it starts with a null byte.
    return {
        {"plain text", "Group/Text", QString("Roboto")},
        {"separators", "Group/Separators", QString("a,b;c=d")},
        {"blanks at both ends", "Group/Blanks", QString("  padded  ")},
        {"quotes and backslashes", "Group/Quoted", QString("say \"C:\\dir\"")},
        {"line breaks and tabs", "Group/Lines", QString("one\ntwo\tthree\r")},
        {"a control character before a hex digit", "Group/Control", QString(QChar(1)) + "af"},
        {"letters beyond ASCII", "Group/Unicode", QString::fromUtf8("Fe\xC2\xB3\xE2\x81\xBA \xE6\xB0\xB4 \xF0\x9F\x98\x80")},
        {"a leading @", "Group/At", QString("@Rect(1 2 3 4)")},
        {"a null character", "Group/Null", QString("a") + QChar(0) + "1"},
        {"empty text", "Group/Empty", QString("")},
        {"integer", "Group/Int", -42},
        {"large unsigned", "Group/Big", QVariant::fromValue<qulonglong>(1ull << 40)},
        {"double", "Group/Double", 0.30000000000000004},
        {"boolean", "Group/Bool", true},
        {"list", "Group/List", QStringList{"a", "b, c", " d "}},
        {"empty list", "Group/EmptyList", QStringList{}},
        {"rectangle", "MainWindow/Geometry", QRect(-10, 20, 1280, 800)},
        {"size", "Group/Size", QSize(3, 4)},
        {"point", "Group/Point", QPoint(-5, 6)},
        {"bytes", "Group/Bytes", QByteArray("\x00\x01\xff" "abc", 6)},
        {"a streamed type", "Group/Colour", QColor(10, 20, 30, 40)},
        {"a key with blanks and symbols", "Recent Files/a b%c\xC3\xA9", QString("x")},
        {"a nested group", "Atoms/Deep/Fe", 3},
        {"a top-level key", "TopLevel", QString("t")},
        {"a group named General", "General/Key", QString("g")},
    };
}

// Our text is the text QSettings writes for the same value, and both read it back alike,
// so a file either of them wrote stays the user's file. (QSettings in this process is
// only asked about files it did not write: it answers those from what it keeps in memory.)
TEST(IniFileTest, TextsAreThoseOfQSettingsAndReadBackAlike) {
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases()) {
        IniValues one;
        one.insert(c.key, c.value);
        const QByteArray ours = iniFileText(one);
        const QString theirs = dir.filePath(QString("theirs-%1.ini").arg(n));
        {
            // The scope ends the writer, whose destructor writes the file; only then can it be
            // read below.
            QSettings writer(theirs, QSettings::IniFormat);
            writer.setValue(c.key, c.value);
        }
        QFile written(theirs);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(ours.toStdString(), written.readAll().toStdString()) << c.name;

        // n rises only here, so both files of a case share a number and the next case gets fresh
        // names.
        const QString path = dir.filePath(QString("ours-%1.ini").arg(n++));
        {
            // Closed at the end of the scope, so QSettings finds the whole text on disk.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(ours);
        }
        QSettings reader(path, QSettings::IniFormat);
        const IniValues parsed = parseIniText(ours);
        // The keys are checked first, because an absent key gives an invalid value in both
        // parsers, and comparing those two would succeed without proving anything.
        ASSERT_EQ(reader.allKeys(), QStringList{c.key}) << c.name << "\n" << ours.toStdString();
        ASSERT_EQ(parsed.keys(), QStringList{c.key}) << c.name;
        EXPECT_EQ(parsed.value(c.key), reader.value(c.key)) << c.name;
        // Compared by text, as a number such as -42 comes back as a string.
        EXPECT_TRUE(sameIniValue(parsed.value(c.key), c.value)) << c.name;
    }
}

TEST(IniFileTest, ValuesAreAlikeWhenTheirTextsAre) {
    EXPECT_TRUE(sameIniValue(QString("1"), 1)) << "a number read back as text";
    EXPECT_TRUE(sameIniValue(QString("true"), true));
    EXPECT_TRUE(sameIniValue(QString("a"), QStringList{"a"})) << "a one-item list reads back as its item";
    EXPECT_TRUE(sameIniValue(QVariant(), QStringList{})) << "an empty list reads back as nothing";
    EXPECT_FALSE(sameIniValue(QString("1"), 2));
    // An absent value and empty text stay different, unlike an absent value and the empty list
    // above.
    EXPECT_FALSE(sameIniValue(QVariant(), QString("")));
}

// A file edited by hand: comments, blank lines, a BOM, CRLF line ends, blanks around keys.
TEST(IniFileTest, HandEditedFilesAreRead) {
    const IniValues v = parseIniText("\xEF\xBB\xBF; a comment\r\n\r\n[Renderer]\r\n  MSAA = 4 \r\n"
                                     "# another\r\nnot a setting\r\n[general]\r\nTop=1\r\n");
    EXPECT_EQ(v.value("Renderer/MSAA"), QVariant(QString("4")));
    // The section name counts in lower case too: [general] gives a top-level key.
    EXPECT_EQ(v.value("Top"), QVariant(QString("1")));
    // The comments, the blank line and the line without = leave no entry.
    EXPECT_EQ(v.size(), 2);
}

} // namespace
