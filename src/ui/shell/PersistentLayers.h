#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <cstdint>
#include <memory>
#include <string>

class LayerStack;

// The layer type ids by which menus and listeners find an open window.
namespace LayerTypeId {
constexpr std::int32_t About = 1;
constexpr std::int32_t AddVector = 2;
constexpr std::int32_t Atoms = 3;
constexpr std::int32_t ExportImageSequence = 4;
constexpr std::int32_t ImportingPopup = 5;
constexpr std::int32_t LoadingPopup = 6;
constexpr std::int32_t CalculatingPopup = 7;
constexpr std::int32_t SavingPopup = 8;
constexpr std::int32_t BondAngles = 9;
constexpr std::int32_t Bonds = 10;
constexpr std::int32_t BVS = 11;
constexpr std::int32_t CalculateCharges = 12;
constexpr std::int32_t CalculateElectronDensity = 13;
constexpr std::int32_t CalculateSurface = 14;
constexpr std::int32_t CenterOfRotation = 15;
constexpr std::int32_t CHN = 16;
constexpr std::int32_t CreateBox = 18;
constexpr std::int32_t CShM = 19;
constexpr std::int32_t DetermineBonds = 26;
constexpr std::int32_t Distances = 28;
constexpr std::int32_t ExitConfirmation = 29;
constexpr std::int32_t OpenFilesWith = 32;
constexpr std::int32_t FileTabs = 33;
constexpr std::int32_t FillCellRange = 34;
constexpr std::int32_t Navigator = 36;
constexpr std::int32_t Inspector = 41;
constexpr std::int32_t Dockspace = 42;
constexpr std::int32_t MainMenu = 43;
constexpr std::int32_t Metadata = 44;
constexpr std::int32_t Paste = 45;
constexpr std::int32_t PasteView = 46;
constexpr std::int32_t PXRD = 47;
constexpr std::int32_t Previews = 48;
constexpr std::int32_t RenderImage = 49;
constexpr std::int32_t RenderImageSequence = 50;
constexpr std::int32_t ResetStructure = 51;
constexpr std::int32_t SaveFile = 52;
constexpr std::int32_t SelectBySOF = 53;
constexpr std::int32_t Settings = 54;
constexpr std::int32_t SetViewDirection = 55;
constexpr std::int32_t UpdateAvailable = 56;
constexpr std::int32_t SideBar = 57;
constexpr std::int32_t DefaultLayout = 59;
constexpr std::int32_t SceneViewport = 60;
constexpr std::int32_t VSA = 61;
constexpr std::int32_t ImportFromCod = 64;
constexpr std::int32_t OverwriteFile = 70;
} // namespace LayerTypeId

// The base of the layers that start-up makes, and of the tool windows the menus make
// again: a type, a draw-order key and the window's name, by which a menu finds it.
class PersistentLayer : public ImGuiLayer {
public:
    PersistentLayer(LayerStack* stack, std::int32_t typeId, std::uint32_t drawOrderKey, std::string windowName);
    const std::string& windowName() const { return windowName_; }

private:
    std::string windowName_;
};

// A tool window as start-up makes it, for a window the user closed; null for other types.
std::unique_ptr<ImGuiLayer> makePersistentWindowLayer(LayerStack& stack, std::int32_t typeId);

// The persistent layers in the order they are created and pushed.
void createPersistentLayers(LayerStack& stack);
