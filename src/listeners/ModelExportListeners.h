#pragma once

#include "commands/Events.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class EventBus;
class Structure;

// The 3-D model exports: the "Export 3D Model..." save dialog, the .glb file it asks for,
// and the binary glTF or USD text of the same model on the clipboard. The model is built
// and written on a thread-pool thread while the saving popup shows; the clipboard is
// filled on the GUI thread. Every outcome is a notification. They reach the main window
// through currentMainWindowServices().
void connectModelExportListeners(EventBus& bus);

void showExportModelDialog(ShowExportModelDialogEvent& event);
void writeModelFile(WriteModelFileEvent& event);
void copyModelToClipboard(CopyModelToClipboardEvent& event);

// The model of what the structure's view draws in that format; nothing, with the reason
// in `failure`, when the view shows nothing or the model does not fit the format.
// Locks: the caller holds none of the structure's.
std::optional<std::vector<char>> buildModelFile(const std::weak_ptr<Structure>& structure, ModelFormat format,
                                                std::string& failure);
