// The install state: written during start-up, read by the copy run.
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

// The manifest's lists (ContentFolders, RequiredVersion, ModuleNames,
// ModuleStrings, RepNums) and its stream come from ManifestReading.
struct InstallState : ManifestReading {
  // The product's install folder as stored in the registry; empty text means
  // the product was not detected.
  std::string ProductFolder;
  // One line per item that the copy run could not install, in run order.
  std::vector<std::string> FailedItems;
  // What the copy run wrote, for the install record; the recorder, while the
  // run is on, adds what each copy writes to it.
  InstallRecord Record;
  RecordingObserver* Recorder = nullptr;
  // The record of an earlier install of this delivery, read once the run
  // holds the record store (LoadEarlierRecord), when there is one that could
  // be parsed.
  bool HasEarlier = false;
  InstallRecord Earlier;
  // The earlier record is trusted and of this product folder: files it
  // names may be left in place, or removed when this run no longer ships
  // them.
  bool EarlierHere = false;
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
  // All or nothing: when any item fails, the run is undone whole.
  bool AllOrNothing = false;
  // It was: nothing of the run stays.
  bool Undone = false;
  // Another run held the record store, or the stored registry, past the wait:
  // trying again later can succeed.
  bool Busy = false;
  // Why no install record is kept in this run (empty: one is kept).
  std::string RecordsOff;
  // While the copies run from a verified seal: what holds them to it.
  SealedCopies* Sealing = nullptr;
  // A file was not copied as the seal lists it: the run is refused.
  bool SealBroken = false;
};

// Takes what a registry step wrote into state.Record, and what it could not
// write into state.FailedItems.
void NoteOutcome(InstallState& state, RegistryOutcome outcome);

#endif  // INSTALL_INSTALL_STATE_H_
