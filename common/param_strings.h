// Configuration lists and the small string, value-list and memory routines every module uses.
//
// A configuration list is one buffer of wide strings, each ended by a 0 unit, in pairs of parameter
// name and value text ("0x%x"), the whole ended by an empty string.
#pragma once

#include <stdint.h>

// A list of 32-bit values ended by LIST_END.
typedef const uint32_t* VALUE_LIST;

int32_t WideStrLen(const char16_t* text);
uint8_t WideStrEqual(const char16_t* a, const char16_t* b);

const char16_t* FindParamName(const char16_t* list, const char16_t* name);
void ParseParamValue(const char16_t* text, uint32_t* value, uint8_t* recognised);
uint32_t AppendParam(char16_t** position, int32_t* room, const char16_t* name, uint32_t value);

uint8_t IsInValueList(uint32_t value, VALUE_LIST list);

