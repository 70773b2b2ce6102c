// The install state: written during start-up, then by each step of the copy
// run.
#ifndef INSTALL_INSTALL_STATE_H_
#define INSTALL_INSTALL_STATE_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "manifest/manifest.h"
#include "platform/file_system.h"
#include "record/install_record.h"
#include "registry/product.h"
#include "registry/registry_outcome.h"

class SealedCopies;

// The record an earlier install of this delivery kept, read once the run
// holds the record store (LoadEarlierRecord); it does not change after.
struct EarlierInstall {
  // There is one, and it could be parsed.
  bool found = false;
  InstallRecord record;
  // It is trusted and of this product folder: files it names may be left in
  // place, or removed when this run no longer ships them.
  bool here = false;
};

// Who the copy steps tell what they write, while the copies run
// (CopyRecording sets them, and clears them when the copies end).
struct WhileCopying {
  // Adds what each copy writes to the install record.
  RecordingObserver* recorder = nullptr;
  // With a verified seal: what holds each copy to it.
  SealedCopies* sealing = nullptr;
};

// How the run ends, besides the items it could not install.
struct InstallOutcome {
  // It was undone: nothing of the run stays.
  bool undone = false;
  // Another run held the record store, or the stored registry, past the
  // wait: trying again later can succeed.
  bool busy = false;
  // Why no install record is kept in this run (empty: one is kept).
  std::string records_off;
  // A file was not copied as the seal lists it: the run is refused.
  bool seal_broken = false;
};

// What one install knows and has done, from the manifest to the stored
// record. The manifest's lists (ContentFolders, RequiredVersion,
// ModuleNames, ModuleStrings, RepNums) and its stream come from
// ManifestReading.
struct InstallState : ManifestReading {
  // The product's install folder as stored in the registry; empty text means
  // the product was not detected.
  std::string ProductFolder;
  // All or nothing: when any item fails, the run is undone whole.
  bool AllOrNothing = false;

  EarlierInstall earlier;

  // The copy's progress, written as each step goes. What the copy run
  // wrote, for the install record.
  InstallRecord Record;
  // A content folder the manifest lists was not in the delivery: this run
  // cannot tell which of the earlier install's files the delivery dropped.
  bool ContentMissing = false;
  // The content folders copied so far, each by its folded name, as first
  // listed: Windows takes a later spelling for the same folder.
  std::unordered_map<std::string, std::string> ContentSpellings;
  // Folders below the product folder this run made sure of, made or found
  // (About, Glossary): an update never takes them off.
  std::vector<std::string> FoldersInUse;
  // Files of the earlier install moved out of this edition's way before the
  // copy (a folder or a file of the other kind takes their place), each with
  // the scratch name it was moved to, which goes once the record is stored.
  std::vector<std::pair<std::string, std::string>> ClearedFiles;
  // Files a copy wrote over something that stood there (and kept it), each
  // with whether the earlier install of this delivery had recorded it.
  std::vector<std::pair<std::string, bool>> ReplacedFiles;

  WhileCopying copying;

  // One line per item that the copy run could not install, in run order:
  // every step adds to it.
  std::vector<std::string> FailedItems;
  InstallOutcome outcome;
};

// Takes what a registry step wrote into state.Record, and what it could not
// write into state.FailedItems.
void NoteOutcome(InstallState& state, RegistryOutcome outcome);

#endif  // INSTALL_INSTALL_STATE_H_
