/*
 * Keeps a long sequence of platform calls in few bytes and reads them back by position. Add turns
 * a call into a record of numbers, with texts replaced by table indices, and holds it open while
 * equal hardware calls follow; the next other call makes Write append it, coded as its differences
 * from the record before. Reader decodes forward and serves the open record last. At and
 * SeekStretch start it from a checkpoint or mark near the call, so that it need not decode from
 * the beginning.
 */
#include "calls/call_log.h"

#include <algorithm>

namespace {

// The low four bits of a record's first byte hold the kind, so a kind has to be below 16; the
// flags sit above them. A repeated record of kind 3 starts with 0x23.
constexpr uint8_t KIND_BITS = 0x0F;
constexpr uint8_t UNRECORDED = 0x10;
constexpr uint8_t REPEATED = 0x20;

// Seven bits go in each byte, lowest first, and the top bit says that more follow: 300 becomes
// 0xAC 0x02, and a number below 128 takes one byte.
template <typename Out>
void PutNumber(Out& out, uint64_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<uint8_t>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<uint8_t>(n));
}

template <typename In>
uint64_t TakeNumber(const In& in, size_t* offset) {
    uint64_t n = 0;
    for (int shift = 0; *offset < in.size() && shift < 64; shift += 7) {
        const uint8_t b = in[(*offset)++];
        n |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) break;
    }
    return n;
}

std::string BytesText(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

}  // namespace

uint32_t CallLog::Intern(const std::string& text, std::unordered_map<std::string, uint32_t>& index, std::vector<std::string>& table) {
    const auto [at, fresh] = index.try_emplace(text, static_cast<uint32_t>(table.size()));
    if (fresh) table.push_back(text);
    return at->second;
}

CallLog::Record CallLog::RecordOf(const PlatformCall& c) {
    Record r;
    r.kind = static_cast<uint8_t>(c.kind);
    r.unrecorded = c.unrecorded;
    uint32_t* f = r.fields.f;
    f[VALUE] = c.value;
    f[PORT] = c.port;
    f[RESULT] = c.result;
    f[LENGTH] = c.length;
    f[INTERFACE] = c.interfaceType;
    f[BUS] = c.bus;
    // Index 0 stands for an empty text, and FillCall looks it up like any other, so entry 0 of
    // both tables has to be the empty one.
    f[DATA] = c.data.empty() ? 0 : Intern(BytesText(c.data), blobIndex, blobs);
    f[KEY] = c.key.empty() ? 0 : Intern(c.key, stringIndex, strings);
    f[NAME] = c.name.empty() ? 0 : Intern(c.name, stringIndex, strings);
    f[INDEX] = c.index;
    f[SIZE] = c.size;
    return r;
}

void CallLog::ChunkedBytes::push_back(uint8_t byte) {
    if (count % CHUNK == 0) chunks.emplace_back();
    chunks.back().push_back(byte);
    ++count;
}

void CallLog::FillCall(const Record& r, PlatformCall& c) const {
    const uint32_t* f = r.fields.f;
    c.kind = static_cast<CallKind>(r.kind);
    c.unrecorded = r.unrecorded;
    c.value = f[VALUE];
    c.port = f[PORT];
    c.result = f[RESULT];
    c.length = f[LENGTH];
    c.interfaceType = f[INTERFACE];
    c.bus = f[BUS];
    const std::string& data = blobs[f[DATA]];
    c.data.assign(data.begin(), data.end());
    c.key.assign(strings[f[KEY]]);
    c.name.assign(strings[f[NAME]]);
    c.index = f[INDEX];
    c.size = f[SIZE];
}

void CallLog::Write(const Record& r) {
    // Every CHECKPOINT-th record is coded against zeros, so decoding can begin there knowing
    // nothing of earlier records. Decode resets at the same record numbers, and the two must stay
    // in step.
    if (records % CHECKPOINT == 0) {
        checkpoints.push_back(Checkpoint{bytes.size(), writtenCalls});
        written = Fields{};
    }
    // Bit i marks field i as changed, and only the marked fields are stored, in ascending order;
    // Decode relies on that order.
    uint32_t changed = 0;
    for (int i = 0; i < FIELDS; ++i)
        if (r.fields.f[i] != written.f[i]) changed |= 1u << i;
    bytes.push_back(static_cast<uint8_t>(r.kind | (r.unrecorded ? UNRECORDED : 0) | (r.times > 1 ? REPEATED : 0)));
    PutNumber(bytes, changed);
    for (int i = 0; i < FIELDS; ++i)
        if (changed & (1u << i)) PutNumber(bytes, r.fields.f[i]);
    if (r.times > 1) PutNumber(bytes, r.times);
    written = r.fields;
    ++records;
    writtenCalls += static_cast<size_t>(r.times);
}

bool CallLog::Decode(size_t* offset, size_t number, Fields& previous, Record* r) const {
    if (*offset >= bytes.size()) return false;
    if (number % CHECKPOINT == 0) previous = Fields{};
    const uint8_t head = bytes[(*offset)++];
    r->kind = head & KIND_BITS;
    r->unrecorded = (head & UNRECORDED) != 0;
    const uint64_t changed = TakeNumber(bytes, offset);
    for (int i = 0; i < FIELDS; ++i)
        if (changed & (1u << i)) previous.f[i] = static_cast<uint32_t>(TakeNumber(bytes, offset));
    r->fields = previous;
    r->times = (head & REPEATED) ? TakeNumber(bytes, offset) : 1;
    return true;
}

void CallLog::Add(const PlatformCall& call, uint64_t times) {
    if (times == 0) return;
    if (cache.next != 0) {  // what it read may change: the last record is still open
        cache = Reader(*this);
        for (Mark& mark : stretchStarts) mark = Mark{};
    }
    Record r = RecordOf(call);
    // Takes over the open record's count so that the comparison below turns on the call alone.
    // Three equal hardware calls and then a different one reach Write as one record with times 3.
    r.times = last.times;
    if (open && IsHardwareCall(call.kind) && r == last) {
        last.times += times;
    } else {
        if (open) Write(last);
        last = r;
        last.times = times;
        open = true;
    }
    calls += static_cast<size_t>(times);
}

void CallLog::Clear() { *this = CallLog(); }

// Remembers where the stretch's first record begins, so a later seek can start there. The marks
// form a ring in which the oldest gives way, and a record already marked is not stored twice.
void CallLog::SeekStretch(Reader& reader, size_t begin) const {
    reader.Seek(begin, stretchStarts, MARKS);
    for (const Mark& mark : stretchStarts)
        if (mark.next == reader.record.next) return;
    stretchStarts[nextMark] = reader.record;
    nextMark = (nextMark + 1) % MARKS;
}

void CallLog::Reader::Seek(size_t i, const Mark* marks, size_t count) {
    at = i;
    if (i >= log->calls) {
        first = log->calls;
        times = 0;
        return;
    }
    const bool read = Valid() && next > 0;
    if (read && i >= first && i < first + times) return;
    // The last checkpoint at or before the call: read from there, unless the record read or the mark is nearer.
    const auto after = std::upper_bound(log->checkpoints.begin(), log->checkpoints.end(), i,
                                        [](size_t n, const Checkpoint& c) { return n < c.first; });
    Mark from;
    if (after != log->checkpoints.begin()) {
        // With checkpoints at calls 0, 900 and 2400, a seek to call 1000 finds 2400 as the first
        // one beyond it and steps back to 900, which is record number CHECKPOINT.
        const size_t k = static_cast<size_t>(after - log->checkpoints.begin()) - 1;
        from = Mark{log->checkpoints[k].offset, k * CHECKPOINT, log->checkpoints[k].first, Fields{}};
    }
    for (size_t m = 0; m < count; ++m)
        if (marks[m].next > 0 && marks[m].first <= i && marks[m].first > from.first) from = marks[m];
    if (!read || i < first || from.first > first) {
        offset = from.offset;
        next = from.next;
        first = from.first;
        // A count of 0 keeps the first Skip from moving past the record at this position.
        times = 0;
        previous = from.previous;
    }
    // Only the record that holds the call is made a call: those before it are decoded for what they change.
    Record r;
    bool moved = false;
    while (Valid() && (next == 0 || first + times <= i) && Skip(&r)) moved = true;
    if (moved && Valid()) log->FillCall(r, call);
}

bool CallLog::Reader::Skip(Record* r) {
    first += static_cast<size_t>(times);
    record = Mark{offset, next, first, previous};
    if (!log->Decode(&offset, next, previous, r)) {
        // The written bytes are used up. The open record is served just once: the next Skip adds
        // its count to first, which then no longer equals writtenCalls, and the reader is at its
        // end.
        if (!log->open || first != log->writtenCalls) {
            first = log->calls;
            times = 0;
            return false;
        }
        *r = log->last;
    }
    ++next;
    times = r->times;
    kind = r->kind;
    unrecorded = r->unrecorded;
    return true;
}

void CallLog::Reader::Step() {
    Record r;
    if (Skip(&r)) log->FillCall(r, call);
}

CallLog::Reader CallLog::TakeReader() const {
    if (cache.log != this) return Reader(*this);  // a copy's cache reads the log it was copied from
    Reader reader = std::move(cache);
    cache = Reader(*this);
    return reader;
}

PlatformCall CallLog::At(size_t i) const {
    if (cache.log != this) cache = Reader(*this);
    cache.Seek(i, stretchStarts, MARKS);
    return cache.Valid() ? cache.call : PlatformCall{};
}

size_t CallLog::BytesHeld() const {
    // What the containers hold, with the standard library's own bookkeeping of a table entry guessed at.
    constexpr size_t ENTRY = 2 * sizeof(std::string) + 4 * sizeof(void*);
    size_t held = bytes.size() + checkpoints.capacity() * sizeof(Checkpoint);
    // Each text counts twice, as the key in its index and as the entry in its table.
    for (const std::string& s : strings) held += 2 * s.size() + ENTRY;
    for (const std::string& s : blobs) held += 2 * s.size() + ENTRY;
    return held + sizeof *this;
}

// Compares calls, not bytes, since equal calls can be split into records differently: a call that
// is not a hardware call makes one record when added once with times 2, but two when added twice.
bool CallLog::operator==(const CallLog& other) const {
    if (calls != other.calls) return false;
    for (size_t i = 0; i < calls; ++i)
        if (!(At(i) == other.At(i))) return false;
    return true;
}

bool IsRegistryCall(CallKind kind) {
    return kind == CallKind::REG_OPEN || kind == CallKind::REG_ENUM || kind == CallKind::REG_QUERY || kind == CallKind::REG_CLOSE;
}

bool IsPortAccess(CallKind kind) { return kind == CallKind::READ_PORT || kind == CallKind::WRITE_PORT; }
