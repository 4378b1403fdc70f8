#pragma once

#include "commands/Events.h"

class EventBus;
class MainWindowServices;
struct ExportResult;

// The image export listeners: one image file, one frame of an image sequence, and the
// three file dialogs of the export windows. All run on the GUI thread and reach the main
// window through currentMainWindowServices().
void connectImageExportListeners(EventBus& bus);

// What the renderer had to tell about an export (the transparency buffer's limit), as an
// error notification without a title; nothing when it told nothing.
void showExportNotice(MainWindowServices& services, const ExportResult& result);

// Renders the view offscreen and writes it; the document goes into PNG files unless the
// user declined. Every failure ends in one sticky error notification.
void writeImageFile(WriteImageFileEvent& event);
// Places the camera for the event's frame and, when writing, renders and saves it. A
// failure aborts the run (camera and scene put back) and reports it.
void renderImageSequenceFrame(RenderImageSequenceEvent& event);
void showExportImageDialog(ShowExportImageDialogEvent& event);
void showSaveRenderedImageDialog(ShowSaveRenderedImageDialogEvent& event);
void showSelectOutputFolderDialog(ShowSelectOutputFolderDialogEvent& event);
