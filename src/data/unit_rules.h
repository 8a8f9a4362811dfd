#pragma once
// Built-in tables of unit numbers with special rules of the game. The lists
// end with -1; TransportUnits has exactly six entries.

#include <cstdint>

constexpr int16_t kEndOfList = -1;

extern const int16_t HighlightList[];
extern const int16_t OrganicTransportProhibitionList[];
extern const int16_t RiverBridgingList[];
extern const int16_t AvoidsRuggedDefenseList[];

struct TransportUnit {
  int16_t unit;
  const char* note;
};
// Allied air twice, Axis air twice, Allied sea, Axis sea, in that order.
extern const TransportUnit TransportUnits[6];

// Whether unit stands in a list ended by -1.
bool list_contains(const int16_t* list, int16_t unit);
