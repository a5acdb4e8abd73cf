// The calls of a run, held compactly: a log that costs a few bytes a call, so that a machine of millions
// of calls fits in a 32-bit program beside everything else it holds. Each call is a record of the fields
// that changed since the record before it, as variable-length numbers; the registry's names and keys and
// the bytes of every answer are kept once each in a table and named by number; and a hardware call the
// same as the one before it (kind, place, value, length, result and bytes), such as an EEPROM's pacing
// reads, adds to that record's count instead of making another. Reading gives the calls back one by one,
// as PlatformCalls, in the order they came; a call is found by its number in time that does not grow with
// the log, and reading on from the last call read costs next to nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "calls/platform_calls.h"

class CallLog {
public:
    // Adds `times` calls the same as `call` (none for 0).
    void Add(const PlatformCall& call, uint64_t times = 1);
    void Clear();

    size_t Size() const { return calls; }
    bool Empty() const { return calls == 0; }
    // The call numbered `i` (from 0); an empty call past the end.
    PlatformCall At(size_t i) const;
    PlatformCall operator[](size_t i) const { return At(i); }
    // The calls of the log that pass `keep`, in order, as a new log.
    template <typename Keep>
    CallLog Kept(Keep keep) const {
        CallLog kept;
        ForEachRun(0, calls, [&](const PlatformCall& call, uint64_t times) {
            if (keep(call)) kept.Add(call, times);
        });
        return kept;
    }
    // Calls `visit(call, times)` for the calls from `begin` up to `end`, a run of equal calls at once.
    // Reading goes on from where the last reading ended, or from where it began, so that stretches read one
    // after the other, or again, cost what their calls cost.
    template <typename Visit>
    void ForEachRun(size_t begin, size_t end, Visit visit) const {
        ReadRuns(begin, end, true, [&](const Reader& reader, uint64_t times) { visit(reader.call, times); });
    }
    // Calls `visit(kind, unrecorded, times)` for the calls from `begin` up to `end`, a run of equal calls at
    // once: what counting calls needs, read without making each call.
    template <typename Visit>
    void ForEachKind(size_t begin, size_t end, Visit visit) const {
        ReadRuns(begin, end, false, [&](const Reader& reader, uint64_t times) { visit(static_cast<CallKind>(reader.kind), reader.unrecorded, times); });
    }
    // Calls `visit(call)` for each call from `begin` up to `end`.
    template <typename Visit>
    void ForEach(size_t begin, size_t end, Visit visit) const {
        ForEachRun(begin, end, [&](const PlatformCall& call, uint64_t times) {
            for (uint64_t i = 0; i < times; ++i) visit(call);
        });
    }

    // The records the calls take (equal calls in a row share one) and the bytes the log holds.
    size_t Records() const { return records + (open ? 1 : 0); }
    size_t BytesHeld() const;

    bool operator==(const CallLog& other) const;

    // The fields of a record, in the order their changes are marked.
    enum Field { VALUE, PORT, RESULT, LENGTH, INTERFACE, BUS, DATA, KEY, NAME, INDEX, SIZE, FIELDS };

private:
    struct Fields {
        uint32_t f[FIELDS] = {};
        bool operator==(const Fields&) const = default;
    };
    struct Record {
        uint8_t kind = 0;
        bool unrecorded = false;
        Fields fields;
        uint64_t times = 0;
        bool operator==(const Record&) const = default;
    };
    // Where every CHECKPOINT-th record starts, with the number of its first call; such a record is written
    // against an empty one, so that reading can begin there.
    struct Checkpoint {
        size_t offset;
        size_t first;
    };
    static constexpr size_t CHECKPOINT = 64;

    // Where reading a record can begin: its bytes, its number, its first call and the fields it is written
    // against.
    struct Mark {
        size_t offset = 0;
        size_t next = 0;
        size_t first = 0;
        Fields previous;
    };

    struct Reader {
        explicit Reader(const CallLog& read) : log(&read) {}
        // To the record that holds call `i`, read on from where the reader is, from one of `marks` or from the
        // last checkpoint before the call, whichever is nearest before it.
        void Seek(size_t i, const Mark* marks = nullptr, size_t count = 0);
        bool Valid() const { return first < log->calls; }
        void Step();          // to the next record
        bool Skip(Record* r); // to the next record without making its call: false past the last
        const CallLog* log;
        size_t offset = 0;    // where the next record's bytes begin
        size_t next = 0;      // the next record's number
        size_t first = 0;     // the first call of the record read
        uint64_t times = 0;   // its calls
        size_t at = 0;        // the call read within it
        Fields previous;
        // The record read's kind, and whether a replay marked its calls: known before its call is made.
        uint8_t kind = 0;
        bool unrecorded = false;
        Mark record;          // where the record read begins
        PlatformCall call;
    };

    // Reads the calls from `begin` up to `end`, `visit(reader, times)` for each run of equal calls, making a
    // record's call only when `makeCalls`; the reader goes back to the cache standing at a call made.
    template <typename Visit>
    void ReadRuns(size_t begin, size_t end, bool makeCalls, Visit visit) const {
        Reader reader = TakeReader();
        SeekStretch(reader, begin);
        Record unmade;
        bool skipped = false;
        while (reader.at < end && reader.Valid()) {
            const uint64_t left = reader.first + reader.times - reader.at;
            const uint64_t take = end - reader.at < left ? end - reader.at : left;
            visit(reader, take);
            reader.at += static_cast<size_t>(take);
            if (reader.at != reader.first + reader.times) continue;
            if (makeCalls) reader.Step();
            else skipped = reader.Skip(&unmade) || skipped;
        }
        if (skipped && reader.Valid()) FillCall(unmade, reader.call);
        cache = std::move(reader);
    }

    // The log's bytes in chunks, each but the last CHUNK long: the log grows without moving what it holds,
    // and a byte is found by its offset in constant time.
    class ChunkedBytes {
    public:
        void push_back(uint8_t byte);
        size_t size() const { return count; }
        uint8_t operator[](size_t i) const { return chunks[i >> CHUNK_BITS][i & (CHUNK - 1)]; }

    private:
        static constexpr size_t CHUNK_BITS = 12;
        static constexpr size_t CHUNK = size_t{1} << CHUNK_BITS;
        std::vector<std::vector<uint8_t>> chunks;
        size_t count = 0;
    };

    // The reader the last reading left, taken out of the cache while it reads: a visit that reads the log
    // meanwhile starts a reader of its own.
    Reader TakeReader() const;
    // The reader to where a stretch begins, that place marked.
    void SeekStretch(Reader& reader, size_t begin) const;
    uint32_t Intern(const std::string& text, std::unordered_map<std::string, uint32_t>& index, std::vector<std::string>& table);
    void Write(const Record& r);
    Record RecordOf(const PlatformCall& call);
    void FillCall(const Record& r, PlatformCall& call) const;  // reusing what `call` holds
    bool Decode(size_t* offset, size_t number, Fields& previous, Record* r) const;

    ChunkedBytes bytes;
    std::vector<Checkpoint> checkpoints;
    std::vector<std::string> strings{std::string()};  // 0 is the empty text
    std::unordered_map<std::string, uint32_t> stringIndex{{std::string(), 0}};
    std::vector<std::string> blobs{std::string()};  // 0 is no bytes
    std::unordered_map<std::string, uint32_t> blobIndex{{std::string(), 0}};
    Fields written;         // the fields of the last record written
    Record last;            // the last record, still open to more equal calls
    bool open = false;
    size_t records = 0;     // written
    size_t writtenCalls = 0;  // the calls of the records written
    size_t calls = 0;
    mutable Reader cache{*this};  // the last call read, to read on from
    // Where the last stretches read began: a stretch is often read more than once, and a part of it again.
    static constexpr size_t MARKS = 2;
    mutable Mark stretchStarts[MARKS];
    mutable size_t nextMark = 0;
};
