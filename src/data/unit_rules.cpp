/*
 * Holds fixed lists of unit numbers and a linear search over them; the lists carry no length, so
 * the search needs the closing kEndOfList.
 */
#include "data/unit_rules.h"

// Apart from 0, these are exactly the units in the three lists below and in TransportUnits.
const int16_t HighlightList[] = {0,   29,  30,  48,  120, 178, 215, 275,       276,
                                 291, 299, 330, 354, 386, 387, 388, kEndOfList};
const int16_t OrganicTransportProhibitionList[] = {120, 275, kEndOfList};
const int16_t RiverBridgingList[] = {215, 276, 330, 388, kEndOfList};
const int16_t AvoidsRuggedDefenseList[] = {48, 215, 276, 330, 386, 387, 388, kEndOfList};

const TransportUnit TransportUnits[6] = {
    {354, "Allied Air Transport"}, {178, "Allied Air Transport"}, {29, "Axis Air Transport"},
    {30, "Axis Air Transport"},    {291, "Allied Sea Transport"}, {299, "Axis Sea Transport"},
};

bool list_contains(const int16_t* list, int16_t unit) {
  // The terminator is tested first, so -1 itself is in no list.
  while (*list != kEndOfList && *list != unit) ++list;
  return *list != kEndOfList;
}
