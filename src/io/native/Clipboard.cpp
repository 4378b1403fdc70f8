/*
 * Moves selections and whole structures between the scene and the system clipboard as JSON text.
 * Copying encodes first and touches the clipboard only when there is text to put there. Pasting
 * fetches the text and passes it through decodeJsonGuarded before a selection or structure reader
 * sees it. A selection lands in the structure it is given, while a structure text fills a newly
 * created one.
 */
#include "io/native/Clipboard.h"

#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/JsonGuard.h"
#include "io/native/NativeDocument.h"
#include "io/native/StructureJson.h"
#include "scene/Structure.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

using nlohmann::json;

namespace {

// Null before an application object exists too, since qobject_cast passes null through. Callers
// test the result before using it.
QClipboard* clipboard() {
    // A core application alone has no clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

std::string selectionToText(Structure& structure) {
    // An exception while building or dumping ends as empty text, so callers have one failure value
    // to test.
    try {
        json selection;
        if (!SelectionToJson(&selection).execute(structure)) return std::string();
        // With the default handler dump() throws on invalid UTF-8; here the bad bytes are replaced
        // and the rest is still copied.
        return selection.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        return std::string();
    }
}

PasteStatus pasteSelectionText(Structure& structure, std::string_view text, const PasteOptions& options) {
    if (text.empty()) return PasteStatus::Empty;
    // A cheap test before parsing: {"a":1} has 7 bytes and is refused, and so is an object
    // followed by a newline, whose last byte is not a brace.
    if (text.size() < 8 || text.front() != '{' || text.back() != '}') return PasteStatus::Invalid;
    json selection;
    if (!decodeJsonGuarded(text, selection)) return PasteStatus::Invalid;
    // Done only once the text has decoded, so Invalid leaves the user's selection as it was, while
    // Failed has already lost it.
    structure.selection.clearAll();
    SelectionFromJson paste(&selection);
    paste.shift = options.shift;
    paste.useShift = options.useShift;
    paste.pasteAtoms = options.pasteAtoms;
    paste.pasteBonds = options.pasteBonds;
    paste.pasteBoxes = options.pasteBoxes;
    paste.pasteLines = options.pasteLines;
    paste.pasteLabels = options.pasteLabels;
    paste.pastePolyhedra = options.pastePolyhedra;
    paste.pasteSurfaces = options.pasteSurfaces;
    paste.pasteVectors = options.pasteVectors;
    paste.pasteAxes = options.pasteAxes;
    return paste.execute(structure) ? PasteStatus::Success : PasteStatus::Failed;
}

bool copySelectionToClipboard(Structure& structure) {
    const std::string text = selectionToText(structure);
    // Returning here keeps the clipboard's present content when there is nothing to copy.
    if (text.empty()) return false;
    return setClipboardText(text);
}

PasteStatus pasteSelectionFromClipboard(Structure& structure, const PasteOptions& options) {
    QClipboard* board = clipboard();
    if (board == nullptr) return PasteStatus::NoClipboard;
    const std::string text = board->text(QClipboard::Clipboard).toStdString();
    return pasteSelectionText(structure, text, options);
}

std::shared_ptr<Structure> structureFromText(OpenStructures& file, std::string_view text) {
    json object;
    if (!decodeJsonGuarded(text, object) || !object.is_object()) return nullptr;
    // Created only after the text has decoded to an object, so unusable text makes no structure.
    std::shared_ptr<Structure> structure = createStructure(file.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    if (!structure) return nullptr;
    if (!StructureFromJson(&object).execute(*structure)) return nullptr;
    return structure;
}

bool copyStructureToClipboard(Structure& structure) {
    const std::string text = structureToJsonText(structure);
    if (text.empty()) return false;
    return setClipboardText(text);
}

std::shared_ptr<Structure> pasteStructureFromClipboard(OpenStructures& file) {
    QClipboard* board = clipboard();
    if (board == nullptr) return nullptr;
    return structureFromText(file, board->text(QClipboard::Clipboard).toStdString());
}

bool setClipboardText(const std::string& text) {
    QClipboard* board = clipboard();
    if (board == nullptr) return false;
    board->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return true;
}

std::string styleTextFromClipboard() {
    QClipboard* board = clipboard();
    if (board == nullptr) return std::string();
    const QString text = board->text(QClipboard::Clipboard);
    // Counted in UTF-16 units before the conversion: 1024 units pass, 1025 give empty text. The
    // UTF-8 result can be up to 3072 bytes long.
    if (text.size() > 1024) return std::string();
    return text.toStdString();
}
