// make_demo: writes a demo equipment file made up entirely of invented units,
// so the editor can be tried and tested without any real game data.
//
//   make_demo OUTPUT_PATH [COUNT]
//
// COUNT is 0 to 1310 (default 420). The bytes depend only on COUNT: every
// unit is drawn from its own fixed seed, so a unit is the same whatever
// COUNT is.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Builds the whole file in memory, a two-byte unit count followed by one 50-byte record per unit,
// and only then writes it out. Each record seeds its own generator from the unit number, takes a
// profile, either a fixed one for special units or a weighted draw, and fills its fields with
// values drawn from that profile's ranges. The draws share one stream within a record, so adding,
// removing or reordering one changes the values drawn after it in that record, but no other
// record.
constexpr int kRecordSize = 50;
constexpr int kNameSize = 20;
// The largest file is 2 + 1310 * 50 = 65502 bytes; one more unit would take it past 65535.
constexpr int kMaxUnits = 1310;
constexpr int kDefaultUnits = 420;

// Offsets of the items within a record.
enum Offset : int {
  // The name fills bytes 0 to 19, so the items start at 20.
  kUnitClass = 20,
  kSoftAttack = 21,
  kHardAttack = 22,
  kAirAttack = 23,
  kNavalAttack = 24,
  kGroundDefense = 25,
  kAirDefense = 26,
  kCloseDefense = 27,
  kTargetType = 28,
  kBomber1 = 29,
  kBomber2 = 30,
  kInitiative = 31,
  kRange = 32,
  kSpotting = 33,
  kSurfaceAir = 34,
  kMovementMethod = 35,
  kMovementAllowance = 36,
  kMaxFuel = 37,
  kMaxAmmo = 38,
  kUnknown10 = 39,
  kUnknown6 = 40,
  kPurchaseCost = 41,
  // The image and animation numbers are two-byte words, at 42-43 and 44-45, which is why the
  // offsets skip 43 and 45. The other items take one byte each.
  kImageNumber = 42,
  kAnimationNumber = 44,
  kReleaseMonth = 46,
  kReleaseYear = 47,
  kLastYear = 48,
  kTransportability = 49,
};

// A small fixed generator (xorshift32) so the output never varies between
// runs, compilers or standard libraries.
struct rng {
  // Must not be zero: shifts and XORs turn zero into zero, so the generator would return nothing
  // else. unit_seed sees to that.
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // A whole number from lo to hi, both included.
  int between(int lo, int hi) {
    // A range with equal ends returns without drawing, so widening such a range in a profile adds
    // a draw and changes the later values of that unit's record.
    if (hi <= lo) return lo;
    // For 4 to 9 the remainder is taken by 6, giving 0 to 5, and adding lo gives 4 to 9.
    return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
  }
  // Takes one draw whatever the outcome; chance(90) is true for 1 to 90 out of 100.
  bool chance(int percent) { return between(1, 100) <= percent; }
};

// Mixes the unit number into a non-zero seed, so each unit has its own stream.
uint32_t unit_seed(int unit) {
  // Unsigned arithmetic wraps modulo 2^32, so the result is the same on each platform. The added
  // constant keeps unit 0 from starting at zero, which the steps below would leave at zero.
  uint32_t x = static_cast<uint32_t>(unit) * 0x9E3779B9u + 0x7F4A7C15u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  // Zero would lock the xorshift generator at zero, so it is replaced.
  return x == 0 ? 1u : x;
}

// Both ends are included, as in rng::between; equal ends mean a fixed value.
struct span {
  int lo, hi;
};

// One invented kind of unit: its code numbers and the spread of its values.
// The code numbers mean nothing beyond this demo.
struct profile {
  // Ties kSpecialUnits to this table through profile_by_key; it is not written to the file.
  std::string_view key;
  int unit_class;
  int surface_air;
  int movement_method;
  int target_type;
  std::array<std::string_view, 4> type_words;
  span soft, hard, air, naval;
  span ground_def, air_def, close_def;
  span initiative, range, spotting, movement;
  span fuel, ammo, cost, transportability;
  span bomber1, bomber2;
  // Image numbers run from this base to base + 29, and non-zero animation numbers from half of it
  // to half + 99.
  int image_base;
  // Earliest release year, in two digits; write_record draws from here to 45, so it must not be
  // above 45.
  int first_year;
};

// clang-format off
constexpr std::array<profile, 17> kProfiles{{
  // key          class sfc mov tgt  type words
  //   soft     hard     air      naval    gdef     adef     cdef
  //   init     range   spot    move     fuel      ammo     cost      trans
  //   bomb1   bomb2   image year
  {"infantry",      0, 0, 0, 0, {"Rifles", "Fusiliers", "Infantry", "Grenadiers"},
   {4, 9},   {1, 4},   {0, 1},   {0, 1},   {4, 9},   {3, 7},   {5, 10},
   {4, 9},   {0, 0}, {1, 2}, {3, 3},  {0, 0},    {0, 0},   {8, 18},  {1, 1},
   {0, 0}, {0, 0}, 10,  39},
  {"engineer",      1, 0, 0, 0, {"Pioneers", "Sappers", "Engineers", "Bridge Coy"},
   {6, 11},  {3, 7},   {0, 1},   {0, 1},   {5, 9},   {3, 6},   {6, 11},
   {5, 10},  {0, 0}, {1, 2}, {3, 3},  {0, 0},    {0, 0},   {14, 24}, {1, 1},
   {0, 0}, {0, 0}, 40,  39},
  {"mountain",      2, 0, 1, 0, {"Alpine Rifles", "Mountain Inf", "Ski Troops", "Highlanders"},
   {5, 10},  {1, 4},   {0, 1},   {0, 1},   {5, 10},  {3, 7},   {6, 12},
   {6, 11},  {0, 0}, {1, 2}, {3, 4},  {0, 0},    {0, 0},   {12, 22}, {1, 1},
   {0, 0}, {0, 0}, 60,  39},
  {"armour",        3, 0, 2, 1, {"Tank", "Battle Tank", "Heavy Tank", "Cruiser Tank"},
   {6, 14},  {8, 22},  {0, 2},   {0, 2},   {8, 20},  {4, 9},   {2, 6},
   {6, 13},  {1, 1}, {1, 2}, {5, 8},  {40, 80},  {8, 14},  {25, 60}, {2, 3},
   {0, 0}, {0, 0}, 90,  39},
  {"recon",         4, 0, 3, 1, {"Scout Car", "Recon Sqn", "Armd Car", "Patrol"},
   {4, 8},   {2, 6},   {0, 2},   {0, 1},   {4, 8},   {3, 6},   {2, 5},
   {8, 14},  {1, 1}, {3, 5}, {7, 10}, {50, 100}, {6, 12},  {12, 28}, {1, 2},
   {0, 0}, {0, 0}, 140, 39},
  {"antitank",      5, 0, 4, 1, {"AT Gun", "Tank Hunter", "AT Battery", "Gun Company"},
   {2, 5},   {10, 26}, {0, 1},   {0, 1},   {5, 12},  {3, 6},   {2, 5},
   {4, 9},   {0, 1}, {1, 2}, {2, 6},  {0, 60},   {5, 10},  {15, 40}, {1, 2},
   {0, 0}, {0, 0}, 170, 39},
  {"artillery",     6, 0, 4, 0, {"Field Gun", "Howitzer", "Artillery", "Rocket Bty"},
   {8, 18},  {3, 9},   {0, 1},   {0, 4},   {4, 8},   {3, 6},   {1, 4},
   {2, 6},   {1, 3}, {1, 2}, {1, 5},  {0, 40},   {5, 10},  {16, 42}, {1, 3},
   {0, 0}, {0, 0}, 200, 39},
  {"antiair",       7, 0, 4, 0, {"Flak", "AA Gun", "AA Battery", "Air Guard"},
   {2, 5},   {2, 5},   {8, 18},  {0, 1},   {4, 8},   {7, 14},  {2, 4},
   {3, 8},   {1, 2}, {1, 2}, {1, 5},  {0, 40},   {6, 12},  {14, 34}, {1, 2},
   {0, 0}, {0, 0}, 230, 39},
  {"fortification", 8, 0, 5, 1, {"Fort", "Bunker Line", "Coastal Guns", "Strongpoint"},
   {8, 16},  {8, 16},  {2, 6},   {4, 12},  {14, 26}, {8, 14},  {10, 18},
   {0, 3},   {1, 2}, {1, 2}, {0, 0},  {0, 0},    {8, 14},  {20, 50}, {0, 0},
   {0, 0}, {0, 0}, 260, 39},
  {"fighter",       9, 1, 6, 2, {"Fighter", "Interceptor", "Air Wing", "Hawk"},
   {2, 6},   {1, 4},   {10, 22}, {1, 4},   {6, 12},  {8, 18},  {0, 0},
   {8, 15},  {0, 0}, {3, 5}, {7, 10}, {40, 80},  {4, 8},   {30, 65}, {0, 0},
   {0, 1}, {0, 1}, 290, 39},
  {"tacbomber",    10, 1, 6, 2, {"Dive Bomber", "Strike Wing", "Attack Sqn", "Stormer"},
   {10, 20}, {8, 18},  {2, 6},   {6, 14},  {4, 9},   {6, 12},  {0, 0},
   {4, 10},  {0, 0}, {2, 4}, {6, 9},  {30, 70},  {3, 6},   {35, 70}, {0, 0},
   {1, 3}, {0, 2}, 320, 39},
  {"bomber",       11, 1, 6, 2, {"Bomber", "Heavy Bomber", "Bomb Group", "Raider"},
   {14, 28}, {6, 14},  {1, 4},   {8, 18},  {5, 10},  {6, 12},  {0, 0},
   {1, 5},   {0, 0}, {2, 4}, {8, 10}, {50, 100}, {2, 4},   {45, 80}, {0, 0},
   {2, 5}, {1, 4}, 350, 40},
  {"airtransport", 12, 1, 6, 2, {"Air Transport", "Air Lift", "Carrier Sqn", "Glider Tug"},
   {0, 0},   {0, 0},   {0, 0},   {0, 0},   {3, 6},   {3, 6},   {0, 0},
   {0, 2},   {0, 0}, {1, 2}, {8, 10}, {60, 100}, {0, 0},   {20, 40}, {0, 0},
   {0, 0}, {0, 0}, 380, 39},
  {"destroyer",    13, 2, 7, 3, {"Destroyer", "Frigate", "Escort", "Corvette"},
   {2, 5},   {2, 5},   {3, 8},   {8, 16},  {6, 12},  {6, 12},  {10, 20},
   {5, 10},  {1, 1}, {2, 4}, {7, 10}, {60, 100}, {8, 14},  {30, 55}, {0, 0},
   {0, 0}, {0, 0}, 400, 39},
  {"submarine",    14, 2, 7, 3, {"Submarine", "U Flotilla", "Sub Group", "Raider Sub"},
   {0, 2},   {0, 2},   {0, 0},   {12, 24}, {4, 8},   {0, 2},   {6, 12},
   {6, 12},  {1, 1}, {1, 3}, {5, 8},  {70, 100}, {6, 10},  {35, 60}, {0, 0},
   {0, 0}, {0, 0}, 430, 39},
  {"capital",      15, 2, 7, 3, {"Battleship", "Cruiser", "Heavy Cruiser", "Carrier"},
   {10, 22}, {8, 18},  {6, 14},  {18, 30}, {14, 26}, {8, 16},  {6, 12},
   {3, 8},   {2, 5}, {2, 5}, {5, 8},  {80, 100}, {10, 20}, {60, 80}, {0, 0},
   {0, 0}, {0, 0}, 460, 39},
  {"seatransport", 16, 2, 7, 3, {"Sea Transport", "Transport", "Freighter", "Landing Ship"},
   {0, 0},   {0, 0},   {0, 1},   {0, 1},   {2, 5},   {1, 4},   {1, 4},
   {0, 2},   {0, 0}, {1, 2}, {5, 7},  {80, 100}, {0, 0},   {10, 30}, {0, 0},
   {0, 0}, {0, 0}, 490, 39},
}};
// clang-format on

// How often each profile is drawn for an ordinary unit, in the table's order.
constexpr std::array<int, kProfiles.size()> kWeights{18, 5, 4, 14, 6, 7, 8, 6, 3,
                                                     8,  6, 5, 2,  4, 3, 3, 2};

// Invented place-like prefixes for the names.
constexpr std::array<std::string_view, 16> kPrefixes{
    "Drava", "Oskel",  "Talmor", "Brenn",  "Vessik", "Halden", "Korvath", "Miren",
    "Ulsar", "Tessan", "Garrow", "Pelkir", "Zanth",  "Orvel",  "Quill",   "Marrow"};

// The units the editor points out get names that fit their note.
struct special_unit {
  // Position of the record in the file, counted from 0. A file with COUNT units holds only the
  // special units numbered below COUNT.
  int unit;
  // Must match a key in kProfiles exactly, or the unit silently becomes infantry, the first
  // profile.
  std::string_view key;
  // At most 20 bytes: write_record copies no more than that. "Drava Bridge Pioneer" fills the
  // field exactly.
  std::string_view name;
};

constexpr std::array<special_unit, 16> kSpecialUnits{{
    {0, "infantry", "Cadre Reserve"},
    {29, "airtransport", "Drava Air Transport"},
    {30, "airtransport", "Oskel Air Transport"},
    {48, "mountain", "Drava Alpine Rifles"},
    {120, "fortification", "Oskel Fortress Line"},
    {178, "airtransport", "Brenn Air Transport"},
    {215, "engineer", "Drava Bridge Pioneer"},
    {275, "fortification", "Talmor Coastal Guns"},
    {276, "engineer", "Oskel Bridging Engr"},
    {291, "seatransport", "Talmor Sea Transport"},
    {299, "seatransport", "Drava Sea Transport"},
    {330, "engineer", "Talmor Pontoon Coy"},
    {354, "airtransport", "Talmor Air Transport"},
    {386, "mountain", "Brenn Mountain Inf"},
    {387, "mountain", "Talmor Ski Troops"},
    {388, "engineer", "Brenn Assault Bridge"},
}};

const profile& profile_by_key(std::string_view key) {
  for (const profile& p : kProfiles) {
    if (p.key == key) return p;
  }
  return kProfiles[0];
}

// Returns null for an ordinary unit, which tells write_record to draw the profile and name
// instead. The pointer refers to the constant table and stays valid throughout the run.
const special_unit* find_special(int unit) {
  for (const special_unit& s : kSpecialUnits) {
    if (s.unit == unit) return &s;
  }
  return nullptr;
}

const profile& pick_profile(rng& r) {
  int total = 0;
  for (int w : kWeights) total += w;
  // The weights add up to 104, so a profile's chance is its weight out of 104. Subtracting each
  // weight until the roll is used up finds the profile: a roll of 20 leaves 2 after infantry's 18,
  // then -3 after engineer's 5, so engineer is picked.
  int roll = r.between(1, total);
  for (size_t i = 0; i < kProfiles.size(); ++i) {
    roll -= kWeights[i];
    if (roll <= 0) return kProfiles[i];
  }
  return kProfiles[0];
}

// A number with exactly the given count of digits (1 to 3).
std::string number_of_width(rng& r, int digits) {
  // Indexed directly by the digit count, with entry 0 only filling the place: 2 digits gives 10 to
  // 99. The caller must keep digits within 1 to 3.
  static constexpr std::array<int, 4> kLow{0, 1, 10, 100};
  static constexpr std::array<int, 4> kHigh{0, 9, 99, 999};
  return std::to_string(r.between(kLow[digits], kHigh[digits]));
}

// Prefix, then type word: drawn in separate statements because the order in
// which function arguments are evaluated is unspecified.
std::string prefix_and_type(rng& r, const profile& p) {
  std::string s(kPrefixes[r.between(0, kPrefixes.size() - 1)]);
  s += ' ';
  s += p.type_words[r.between(0, p.type_words.size() - 1)];
  return s;
}

// Returns a name of at most 20 bytes. The number of draws varies with the attempts needed, so the
// values write_record draws afterwards depend on the name search too.
std::string make_name(rng& r, const profile& p, bool full_width) {
  if (full_width) {
    // Look for a prefix and type word that leave room for a 1 to 3 digit
    // number, so the name fills all 20 bytes and has no terminator.
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::string base = prefix_and_type(r, p);
      // The 1 is the space before the number. "Drava Battle Tank" has 17 bytes, leaving 2 digits;
      // "Korvath Mountain Inf" has 20 and gives -1, which is rejected. The size is cast to int
      // first so that the result can go negative.
      int digits = kNameSize - static_cast<int>(base.size()) - 1;
      if (digits >= 1 && digits <= 3) return base + ' ' + number_of_width(r, digits);
    }
  }
  std::string name = prefix_and_type(r, p);
  std::string numbered = name + ' ' + std::to_string(r.between(1, 60));
  // The number is dropped rather than cut when it does not fit, so a name never ends in part of a
  // number.
  if (numbered.size() <= kNameSize) return numbered;
  // The longest pairs are one byte over: "Korvath Heavy Cruiser" has 21 and loses its last letter.
  if (name.size() > kNameSize) name.resize(kNameSize);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Keeps the low eight bits only and does not check the position; callers pass offsets inside the
// buffer that build_file sized.
void put_byte(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
}

// Low byte first, whatever the machine's own byte order: 420 is 0x01A4 and is stored as A4 01.
void put_word(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void write_record(std::vector<uint8_t>& out, int unit) {
  rng r{unit_seed(unit)};
  const special_unit* special = find_special(unit);
  // Special units skip the draws for both profile and name, so their stream goes straight into the
  // ranged items.
  const profile& p = special ? profile_by_key(special->key) : pick_profile(r);
  // The 2 skips the unit count at the start of the file: unit 3 begins at 2 + 150 = 152.
  const size_t base = 2 + static_cast<size_t>(kRecordSize) * static_cast<size_t>(unit);

  // Ordinary units 3, 10, 17 and so on ask for a name that fills the field, so the demo has names
  // without a terminator. A special unit's fixed name takes precedence, as for unit 178.
  std::string name = special ? std::string(special->name) : make_name(r, p, unit % 7 == 3);
  // Bytes after a shorter name keep the zeros build_file put there, which end and pad it.
  for (size_t i = 0; i < name.size() && i < kNameSize; ++i) {
    out[base + i] = static_cast<uint8_t>(name[i]);
  }

  struct ranged {
    int offset;
    span range;
  };
  // The order of this list is the order of the draws, so moving an entry changes the output even
  // though each value still lands at its own offset.
  const std::array<ranged, 17> ranged_items{{
      {kSoftAttack, p.soft},
      {kHardAttack, p.hard},
      {kAirAttack, p.air},
      {kNavalAttack, p.naval},
      {kGroundDefense, p.ground_def},
      {kAirDefense, p.air_def},
      {kCloseDefense, p.close_def},
      {kBomber1, p.bomber1},
      {kBomber2, p.bomber2},
      {kInitiative, p.initiative},
      {kRange, p.range},
      {kSpotting, p.spotting},
      {kMovementAllowance, p.movement},
      {kMaxFuel, p.fuel},
      {kMaxAmmo, p.ammo},
      {kPurchaseCost, p.cost},
      {kTransportability, p.transportability},
  }};
  for (const ranged& item : ranged_items) {
    put_byte(out, base + item.offset, r.between(item.range.lo, item.range.hi));
  }

  // These four come straight from the profile without a draw, so moving them does not affect the
  // other values.
  put_byte(out, base + kUnitClass, p.unit_class);
  put_byte(out, base + kTargetType, p.target_type);
  put_byte(out, base + kSurfaceAir, p.surface_air);
  put_byte(out, base + kMovementMethod, p.movement_method);
  // The two unknown items mostly carry the value their label names.
  put_byte(out, base + kUnknown10, r.chance(90) ? 10 : r.between(0, 12));
  // The second draw happens only when the first misses, and it can still give 6.
  put_byte(out, base + kUnknown6, r.chance(90) ? 6 : r.between(0, 8));
  // Reaches 490 + 29 = 519, more than a byte holds, hence a word.
  put_word(out, base + kImageNumber, p.image_base + r.between(0, 29));
  // About three units in ten get animation 0. For the others, a base of 460 gives 230 to 329.
  put_word(out, base + kAnimationNumber, r.chance(30) ? 0 : p.image_base / 2 + r.between(0, 99));

  // Drawn before the last year, which uses it as its lower bound, so a unit is never withdrawn
  // before its release. A release in 45 leaves 45 as the only last year.
  const int release_year = r.between(p.first_year, 45);
  put_byte(out, base + kReleaseMonth, r.between(1, 12));
  put_byte(out, base + kReleaseYear, release_year);
  put_byte(out, base + kLastYear, r.between(release_year, 45));
}

std::vector<uint8_t> build_file(int count) {
  // The zero fill matters: write_record does not touch the unused bytes of a name. A count of 0
  // gives just the two count bytes, and the default 420 gives 21002 bytes.
  std::vector<uint8_t> out(2 + static_cast<size_t>(kRecordSize) * static_cast<size_t>(count), 0);
  put_word(out, 0, count);
  for (int unit = 0; unit < count; ++unit) write_record(out, unit);
  return out;
}

// Digits only, 0 to 1310; anything else is refused.
bool parse_count(std::string_view text, int& count) {
  // Four digits at most keep the value under 10000, so the sum below cannot overflow. Leading
  // zeros count towards the length: "0420" is 420, but "00420" is refused.
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxUnits) return false;
  // Set only on success, so a refused text leaves the caller's value alone.
  count = value;
  return true;
}

// Writes beside the target and renames, so a failed run never leaves a
// half-written equipment file behind.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why) {
  // Being in the target's own folder normally keeps both names on one file system, which a rename
  // needs.
  const std::string temporary = path + ".make_demo.tmp";
  {
    // Binary mode stops Windows from turning each 0x0A byte into two, which would shift the
    // records after it. Truncation clears whatever an earlier run left under this name.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) {
      why = "cannot create " + temporary;
      return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show up only here. The stream keeps
    // an earlier write failure as well, and the one test below catches both.
    file.close();
    if (!file) {
      // The overload with an error code does not throw, so a failed removal cannot replace the
      // write failure being reported.
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      why = "cannot write " + temporary;
      return false;
    }
  }
  std::error_code error;
  // An existing file at the path is replaced only at this point; until then it keeps its old
  // content.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    why = "cannot rename " + temporary + " to " + path + ": " + error.message();
    return false;
  }
  return true;
}

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: make_demo OUTPUT_PATH [COUNT]\n"
               "Writes a demo equipment file of COUNT invented units (0 to %d, default %d).\n",
               kMaxUnits, kDefaultUnits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    usage(stdout);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    usage(stderr);
    return 1;
  }
  const std::string path = argv[1];
  // Without this check the temporary file would be created in the current folder as
  // ".make_demo.tmp" before the rename failed.
  if (path.empty()) {
    std::fprintf(stderr, "make_demo: the output path is empty\n");
    return 1;
  }
  int count = kDefaultUnits;
  // parse_count runs only when COUNT is given; otherwise the default stands.
  if (argc == 3 && !parse_count(argv[2], count)) {
    std::fprintf(stderr, "make_demo: COUNT must be a whole number from 0 to %d, not \"%s\"\n",
                 kMaxUnits, argv[2]);
    return 1;
  }
  std::string why;
  if (!write_file(path, build_file(count), why)) {
    std::fprintf(stderr, "make_demo: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
