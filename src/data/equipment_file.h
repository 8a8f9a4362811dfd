#pragma once
// The open equipment file and the procedures through which every screen
// reads and writes it: a 2-byte unit count, then one 50-byte record per
// unit. Every write is in the file when the call returns.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/file_io.h"
#include "data/item_table.h"

constexpr const char* kDefaultFileName = "panzequp.eqp";
// Highest unit number that a unit screen may open to append units: the
// file then stays within 65,502 bytes.
constexpr int kLastAppendableUnit = 1309;

struct EquipmentFile {
  UniqueFd descriptor;
};

enum class OpenStatus { opened, missing, refused, locked };

struct OpenResult {
  OpenStatus status;
  std::string reason;  // why it was refused, for the user
};

// Whether the file can be opened for reading and writing (nothing is kept).
bool equipment_can_open(const std::string& path);
// Opens the file for reading and updating, with no truncation, and locks it
// against a second editor or a job that writes.
OpenResult equipment_open(EquipmentFile& file, const std::string& path);
// Closes it now; it closes by itself when it goes.
void equipment_close(EquipmentFile& file);
// Whether another quorvel (an editor, or a job that writes) holds the
// lock of the file at path, even one that this user may only read.
bool equipment_in_use(const std::string& path);
// Whether path still names the open file: false when it was removed or
// another file was put in its place while it was open.
bool equipment_still_at(const EquipmentFile& file, const std::string& path);

// File position of a unit's record, and of one of its items.
int64_t record_position(int unit);
int64_t item_position(int unit, int item);

// Reads the unit count; bytes that the file lacks read as zero.
void count_read(const EquipmentFile& file, int16_t& unit_count);
// Reads a unit's name into the cleared value buffer.
void name_read(const EquipmentFile& file, int unit, ValueBuffer& value);
// Reads one item into the cleared value buffer; missing bytes stay zero.
void item_read(const EquipmentFile& file, int unit, int item, ValueBuffer& value);
// Writes the item's size in bytes from the start of the value buffer.
bool item_write(const EquipmentFile& file, int unit, int item, const ValueBuffer& value);
// Reads a whole record; bytes that the file lacks read as zero.
void record_read(const EquipmentFile& file, int unit, UnitRecord& record);
bool record_write(const EquipmentFile& file, int unit, const UnitRecord& record);
// Reads the records of units 0 to count - 1 in one read of the file, for
// the jobs that take the whole file; bytes that the file lacks read as zero.
void records_read(const EquipmentFile& file, int count, std::vector<UnitRecord>& records);
// Reads the records of units first on, as many as records holds, in one
// read of the file; bytes that the file lacks read as zero.
void records_read_from(const EquipmentFile& file, int first, std::span<UnitRecord> records);
// Writes a new unit count and sets the file's length to match it. On
// success unit_count becomes new_count; on failure it becomes the count
// that the file then holds, so the two never disagree.
bool count_write(const EquipmentFile& file, int16_t& unit_count, int16_t new_count);
// The general forms of the reads and writes above, for putting back bytes
// that a change replaced: up to size bytes at position (fewer where the
// file ends), and size bytes written there.
std::vector<uint8_t> bytes_read(const EquipmentFile& file, int64_t position, size_t size);
bool bytes_write(const EquipmentFile& file, int64_t position, const uint8_t* bytes, size_t size);
// Sets the file's length; the bytes it adds are zero, with disk space
// behind them.
bool length_write(const EquipmentFile& file, int64_t length);

// Length of the open file in bytes, or -1 when it cannot be told.
int64_t equipment_length(const EquipmentFile& file);
