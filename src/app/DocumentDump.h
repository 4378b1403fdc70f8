#pragma once

class StructureList;

// With VEXORAL_DUMP_DOCUMENTS=DIR set, saves each open file as DIR/<file id>.jvxr, so a
// test can read what a run left behind; unset, does nothing. Call it while the files are
// still open and no job changes them. Locks: none held.
void dumpOpenDocuments(const StructureList& structures);
