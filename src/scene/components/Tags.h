/*
 * Defines empty structs told apart by type alone, so an entity's state and kind lie in which of
 * them it carries.
 */
#pragma once

// Components without data: their presence is the information.
namespace Scene {

struct RenderableComponent {};
struct VisibleComponent {};
struct SelectableComponent {};
struct SelectedComponent {};
struct EnableLightingComponent {};
struct FlatShadingComponent {};
struct DeletedComponent {};
struct ActiveComponent {};

// Kind tags.
struct AtomComponent {};
// Not derived from AtomComponent, so holding this tag does not by itself make an entity match
// AtomComponent.
struct AsymmetricUnitCellAtomComponent {};
struct UnitCellAtomComponent {};
struct AxesComponent {};
struct BondComponent {};
struct BoxComponent {};
struct CameraComponent {};
struct LabelComponent {};
struct LightComponent {};
struct LineComponent {};
struct MoleculeComponent {};
struct PolyhedronComponent {};
struct SurfaceComponent {};
struct VectorComponent {};

}  // namespace Scene
