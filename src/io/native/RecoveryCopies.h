#pragma once

#include <filesystem>
#include <string>
#include <vector>

class StructureList;

// Recovery copies: when the program is ended by a signal with unsaved changes, each
// unsaved file is written as a native document into a folder of the user's, since no
// question can be answered then; the next start names the copies found there.

// "Recovery" in the user's folder; empty when the path registry knows no user folder.
std::filesystem::path recoveryFolder();

// Writes every unsaved file of `structures` into `folder` (made when missing) through the
// safe writer, named after the file with the time of writing ("rutile 2026-03-01
// 14-05-09.vxr"; "Unnamed File …" for a file without a name). Returns the copies written;
// a copy that cannot be written is logged and skipped. Locks: the list's lock shared,
// then each file's structures in turn; the caller holds none.
std::vector<std::filesystem::path> writeRecoveryCopies(const StructureList& structures,
                                                        const std::filesystem::path& folder);

// The native documents in `folder`, by name; empty when there is no such folder.
std::vector<std::filesystem::path> listRecoveryCopies(const std::filesystem::path& folder);

// The start-up notice naming the copies and their folder; empty when there are none.
std::string recoveryCopiesNotice(const std::vector<std::filesystem::path>& copies,
                                 const std::filesystem::path& folder);
