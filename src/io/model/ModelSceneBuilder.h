#pragma once

#include <memory>

#include "io/model/ModelScene.h"

class RendererOptions;
class Structure;

// What the structure's view draws, as meshes: atoms, bonds, polyhedra (faces, edges and
// corners), isosurfaces with their grid boxes and repetitions, the cell and other boxes,
// lines and vectors; each kind only while the scene shows it, each object as the view
// sizes and colours it. Without the transparency option everything is opaque and the
// translucent polyhedra and surfaces, which the view then leaves out, are left out too.
// Spheres and cylinders get fewer facets as their number grows, so that a large
// structure still gives a file of a usable size. An expired structure gives an empty scene.
//
// Locks: the caller holds none of the structure's; reads take its lists' update mutex
// and its registryMutex shared, one at a time.
ModelScene buildModelScene(const std::weak_ptr<Structure>& structure, const RendererOptions& options);

// Whether the structure's view shows any kind the model holds: a cheap test for the
// menus, from the scene's visibility and the cached visible lists (a model built from it
// may still turn out empty, hydrogen atoms hidden for instance).
// Locks: takes registryMutex shared, releases it, then the lists' update mutex.
bool drawsModelGeometry(Structure& structure);
