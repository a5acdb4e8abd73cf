// A profile's hardware tables, each read on its own into the profile where it stands: [[board]], [[pci]],
// [[claimed]] and [[fault]]; false once `values` has been told what is wrong.
#pragma once

#include "machine/profile.h"
#include "machine/profile_values.h"

bool ReadBoardTable(const toml::table& table, ProfileValues& values, MachineProfile* profile);
bool ReadPciTable(const toml::table& table, ProfileValues& values, MachineProfile* profile);
bool ReadClaimedTable(const toml::table& table, ProfileValues& values, MachineProfile* profile);
bool ReadFaultTable(const toml::table& table, ProfileValues& values, MachineProfile* profile);
