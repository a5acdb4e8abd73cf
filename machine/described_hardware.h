// The hardware the platform records in the registry, as a machine profile states it in plain terms: EISA
// and Micro Channel boards in their slots, the PC Card's port and interrupt, and the network cards whose
// drivers are installed. The entries turn into the registry edits the platform would have made, in its
// published layouts, so that they are written like an export's edits.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "machine/reg_file.h"

struct EisaBoardEntry {
    uint32_t bus = 0;
    uint32_t slot = 0;       // 0 is the system board
    bool empty = false;      // an empty slot's record
    uint32_t compressedId = 0;
    uint32_t functions = 1;  // function records that follow the slot's header
    int line = 0;
};

struct McaBoardEntry {
    uint32_t bus = 0;
    uint32_t slot = 1;  // counted from 1
    uint16_t adapterId = 0;
    int line = 0;
};

struct PcCardEntry {
    std::optional<uint32_t> port;
    std::optional<uint32_t> interrupt;
    int line = 0;
};

struct InstalledEntry {
    std::optional<uint32_t> card;  // its key under NetworkCards; none: the next number free
    std::string service;
    std::string manufacturer = "Orvell";
    std::optional<uint32_t> slot;
    std::optional<uint32_t> ioLocation;
    uint32_t bus = 0;
    int line = 0;
};

struct DescribedHardware {
    std::vector<EisaBoardEntry> eisaBoards;
    std::vector<McaBoardEntry> mcaBoards;
    std::optional<PcCardEntry> pcCard;
    std::vector<InstalledEntry> installed;

    bool Empty() const { return eisaBoards.empty() && mcaBoards.empty() && !pcCard && installed.empty(); }
};

// Slot ranges of the two slot buses.
constexpr uint32_t HIGHEST_EISA_SLOT = 15;
constexpr uint32_t HIGHEST_MCA_SLOT = 15;
// Function records one EISA slot may hold, so that a bus of full slots still fits what the detection reads.
constexpr uint32_t MOST_EISA_FUNCTIONS = 50;

// Service names the detection can follow to their parameters.
bool IsUsableServiceName(const std::string& name, std::string* why);

// The registry edits that record the entries, each carrying its entry's line. Entries that would clash with
// each other or with the export's edits (`exportFile` names where those stand) are refused: false, with
// the line and what is wrong.
bool DescribedHardwareEdits(const DescribedHardware& hardware, const std::vector<RegOperation>& exportEdits,
                           const std::string& exportFile, std::vector<RegOperation>* edits, int* problemLine,
                           std::string* problem);
