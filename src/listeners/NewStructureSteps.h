#pragma once

class MainWindowServices;
class ViewportManager;

// What a new structure of the New File and New Structure commands gets around the
// opening of its view: it is made in the file's list (the file then counts as
// changed) and gets the reference axes and cell objects of the load options; afterwards
// it takes the default background, starts unmodified and has its first state stored as
// the base of its undo history.
void setNewStructureSteps(ViewportManager& viewports, MainWindowServices& mainWindow);
