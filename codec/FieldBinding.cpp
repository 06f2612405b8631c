// Element encoding and decoding of binding lists.
#include "codec/FieldBinding.h"

#include <algorithm>
#include <cstring>

#include "codec/ByteOrder.h"

namespace {

// Element header: tag (2), extension length E (2), E extension bytes, value length V (4).
constexpr uint32_t HeaderSize = 8;

// Record and list rows count as blocks as well, since KindBlockMask contains both KindRecord and
// KindList, so their values are copied as raw bytes.
bool IsBlock(const FieldBinding& b) {
    return (b.Flags & BindBlock) != 0 || (b.Descriptor->Kind & KindBlockMask) != 0;
}

uint32_t TextValueLength(const FieldBinding& b) {
    const FieldDescriptor& d = *b.Descriptor;
    // A block without BindFixedLength takes its length from LengthRef, so such a binding must
    // carry a non-null LengthRef.
    if (IsBlock(b)) return (b.Flags & BindFixedLength) ? static_cast<uint32_t>(d.Length) : *b.LengthRef;
    // A single-character row (Length 0) always writes exactly one byte, even a NUL.
    if (d.Length == 0) return 1;
    // Text stops at its NUL or at Length bytes: with Length 6, "AB" gives 2, while six letters
    // with no NUL give 6.
    return static_cast<uint32_t>(strnlen(static_cast<const char*>(b.Value), static_cast<size_t>(d.Length)));
}

// Byte width of each number type code; -1 for C and unknown codes, which Encode and DecodeRun both
// treat as failure.
int ScalarSize(char type) {
    switch (type) {
        case 'D':
        case 'L':
            return 8;
        case 'I':
        case 'F':
            return 4;
        case 'S':
            return 2;
        default:
            return -1;
    }
}

// Goes through memcpy so the variable may be unaligned; sizes other than 8 or 4 are written as 2
// bytes.
void StoreScalar(uint8_t* out, const void* value, int size) {
    switch (size) {
        case 8: {
            uint64_t v;
            std::memcpy(&v, value, 8);
            be::Store64(out, v);
            break;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, value, 4);
            be::Store32(out, v);
            break;
        }
        default: {
            uint16_t v;
            std::memcpy(&v, value, 2);
            be::Store16(out, v);
            break;
        }
    }
}

// Inverse of StoreScalar: big-endian wire bytes into the variable's native bytes.
[[gnu::always_inline]] inline void LoadScalar(void* value, const uint8_t* in, int size) {
    switch (size) {
        case 8: {
            const uint64_t v = be::Load64(in);
            std::memcpy(value, &v, 8);
            break;
        }
        case 4: {
            const uint32_t v = be::Load32(in);
            std::memcpy(value, &v, 4);
            break;
        }
        default: {
            const uint16_t v = be::Load16(in);
            std::memcpy(value, &v, 2);
            break;
        }
    }
}

// Offset of the first element with the tag, or -1. Stops at the first element that does not fit.
int64_t SearchTag(const uint8_t* buffer, uint64_t n, uint16_t tag) {
    // Walks the chain from offset 0 on each call, so the first element with the tag wins even when
    // the decoder is further along.
    uint64_t q = 0;
    while (n - q >= HeaderSize) {
        if (be::Load16(buffer + q) == tag) return static_cast<int64_t>(q);
        const uint64_t e = be::Load16(buffer + q + 2);
        // The extension must fit before its trailing value-length field can be read.
        if (q + HeaderSize + e > n) return -1;
        const uint64_t next = q + HeaderSize + e + be::Load32(buffer + q + 4 + e);
        // An element that ends exactly at n leaves no further element to check, so the search ends
        // there.
        if (next >= n) return -1;
        q = next;
    }
    return -1;
}

}  // namespace

// pos is 64-bit and only grows after a room check, so capacity - pos never wraps.
int FieldBindingList::Encode(uint8_t* buffer, uint32_t capacity) const {
    uint64_t pos = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        const FieldBinding& b = Entries[i];
        if (capacity - pos < HeaderSize) return -1;
        uint8_t* element = buffer + pos;
        be::Store16(element, b.Descriptor->Tag);
        // The extension length is always 0, which is the header form the decoder's fast match
        // expects.
        be::Store16(element + 2, 0);
        const uint64_t free = capacity - pos - HeaderSize;
        uint32_t length;
        if (b.Descriptor->Type == 'C') {
            length = TextValueLength(b);
            if (free < length) return -1;
            std::memcpy(element + HeaderSize, b.Value, length);
        } else {
            const int size = ScalarSize(b.Descriptor->Type);
            // An unknown type code fails the whole encode, just as running out of room does.
            if (size < 0 || free < static_cast<uint64_t>(size)) return -1;
            StoreScalar(element + HeaderSize, b.Value, size);
            length = static_cast<uint32_t>(size);
        }
        // The value length is stored last, once the value's size is known.
        be::Store32(element + 4, length);
        pos += HeaderSize + length;
    }
    return static_cast<int>(pos);
}

namespace {

// 0 for text keeps text out of DecodeRun's fast header match, which requires a positive size.
int8_t SlotSize(char type) {
    return type == 'C' ? 0 : static_cast<int8_t>(ScalarSize(type));
}

// The header of an element with the tag, no extension and a value of `size` bytes, as it lies in
// memory; 0 (no element has it: its value length would be 0) when size is not positive.
uint64_t ElementHeader(uint16_t tag, int size) {
    if (size <= 0) return 0;
    uint8_t header[HeaderSize];
    be::Store16(header, tag);
    be::Store16(header + 2, 0);
    be::Store32(header + 4, static_cast<uint32_t>(size));
    uint64_t raw;
    // The header is kept as native bytes, so it can be compared with a plain 8-byte load from the
    // buffer on any byte order.
    std::memcpy(&raw, header, sizeof raw);
    return raw;
}

// What the decoder asks of the i-th variable to fill, read only where needed: from a binding (its row
// and flags) or from a member slot and the record's address.
class BindingView {
  public:
    // Holds references only, so a view must not outlive the binding it reads.
    explicit BindingView(const FieldBinding& binding) : B(binding), D(*binding.Descriptor) {}
    int Size() const { return SlotSize(D.Type); }
    uint64_t Header() const { return ElementHeader(D.Tag, Size()); }
    uint16_t Tag() const { return D.Tag; }
    char Type() const { return D.Type; }
    int32_t Length() const { return D.Length; }
    bool Block() const { return IsBlock(B); }
    bool FixedLength() const { return (B.Flags & BindFixedLength) != 0; }
    void* Value() const { return B.Value; }
    uint32_t Capacity() const { return B.Capacity; }
    uint32_t* LengthRef() const { return B.LengthRef; }

  private:
    const FieldBinding& B;
    const FieldDescriptor& D;
};

class SlotView {
  public:
    SlotView(const MemberSlot& slot, char* record) : M(slot), Record(record) {}
    int Size() const { return M.Size; }
    uint64_t Header() const { return M.Header; }
    uint16_t Tag() const { return M.Tag; }
    char Type() const { return M.Type; }
    int32_t Length() const { return M.Length; }
    bool Block() const { return (M.Kind & KindBlockMask) != 0; }
    // Slots are never fixed-length blocks and have no length variable, so a variable block read
    // into a slot reports no length.
    static bool FixedLength() { return false; }
    // The member's address is the record base plus the slot's Offset.
    void* Value() const { return Record + M.Offset; }
    uint32_t Capacity() const { return M.Capacity; }
    static uint32_t* LengthRef() { return nullptr; }

  private:
    const MemberSlot& M;
    char* const Record;
};

// The one decoding loop: view(i) describes the i-th variable to fill. It starts at variable `first`
// with the read position at `pos`.
template <typename View>
int DecodeRun(const uint8_t* buffer, uint32_t length, uint32_t count, View&& view, uint32_t first = 0,
              uint64_t pos = 0) {
    const uint64_t n = length;
    for (uint32_t i = first; i < count; ++i) {
        const auto b = view(i);
        // The common case first: the next element is the variable's own number at its own size.
        const int size = b.Size();
        // Fast case: an element of the variable's own tag with no extension and its exact size
        // matches the 8 header bytes in one compare.
        if (size > 0 && n - pos >= HeaderSize + static_cast<uint64_t>(size)) {
            uint64_t header;
            std::memcpy(&header, buffer + pos, sizeof header);
            if (header == b.Header()) {
                LoadScalar(b.Value(), buffer + pos + HeaderSize, size);
                pos += HeaderSize + static_cast<uint64_t>(size);
                continue;
            }
        }
        // At the end of the buffer the position wraps to 0, so the tag check below reads from the
        // start.
        if (pos == n) pos = 0;
        // Fewer than 8 bytes at the position fails, and so does an empty buffer when count is
        // above zero.
        if (n - pos < HeaderSize) return -1;

        uint64_t q = pos;
        // A different tag at the position sends the lookup to the whole buffer, from its start.
        if (be::Load16(buffer + pos) != b.Tag()) {
            const int64_t found = SearchTag(buffer, n, b.Tag());
            if (found < 0) {
                // A missing element leaves the variable unchanged, and the next variable is
                // checked at offset 0.
                pos = 0;
                continue;
            }
            q = static_cast<uint64_t>(found);
        }

        const uint64_t e = be::Load16(buffer + q + 2);
        if (q + HeaderSize + e > n) return -1;
        const uint64_t v = q + HeaderSize + e;
        const uint64_t valueLength = be::Load32(buffer + q + 4 + e);
        // An empty value leaves the variable as it was, but the read still moves past the header.
        if (valueLength == 0) {
            pos = v;
            continue;
        }

        if (b.Type() == 'C') {
            if (v + valueLength > n) return -1;
            const uint8_t* value = buffer + v;
            char* out = static_cast<char*>(b.Value());
            const uint64_t capacity = b.Capacity();
            const int32_t rowLength = b.Length();
            if (b.Block()) {
                if (b.FixedLength()) {
                    // A fixed block must be exactly the row's Length; its copy is not limited by
                    // Capacity.
                    if (valueLength != static_cast<uint64_t>(rowLength)) return -1;
                    std::memcpy(out, value, valueLength);
                } else {
                    // For example, a 10-byte value with Length 8 and Capacity 16 copies 8 bytes
                    // and stores 8 in LengthRef.
                    const uint64_t k =
                        std::min({valueLength, static_cast<uint64_t>(std::max(rowLength, 0)), capacity});
                    if (uint32_t* const lengthRef = b.LengthRef()) *lengthRef = static_cast<uint32_t>(k);
                    std::memcpy(out, value, k);
                }
            } else if (rowLength > 1) {
                if (capacity > 0) {
                    const uint64_t k =
                        std::min({valueLength, static_cast<uint64_t>(rowLength), capacity - 1});
                    std::memcpy(out, value, k);
                    out[k] = '\0';
                }
            } else {
                // Length 0 or 1: the bytes are copied up to Capacity, with no terminator added.
                std::memcpy(out, value, std::min(valueLength, capacity));
            }
            // The position moves past the whole value, even when fewer bytes were copied.
            pos = v + valueLength;
        } else {
            if (size < 0) return -1;
            // The number is read at the variable's own size from the start of the value.
            if (v + static_cast<uint64_t>(size) > n) return -1;
            LoadScalar(b.Value(), buffer + v, size);
            pos = v + static_cast<uint64_t>(size);
        }
    }
    // Missing elements do not fail the decode; only a malformed element returns -1.
    return 0;
}

}  // namespace

MemberSlot MakeMemberSlot(const FieldDescriptor& row, uint32_t offset, uint32_t capacity) {
    const int8_t size = SlotSize(row.Type);
    // The header is computed once here, so every record decoded with this slot reuses it in the
    // fast compare.
    return MemberSlot{
        ElementHeader(row.Tag, size), row.Tag, row.Type, size, row.Length, row.Kind, offset, capacity};
}

int FieldBindingList::Decode(const uint8_t* buffer, uint32_t length) const {
    return DecodeRun(buffer, length, Count, [this](uint32_t i) { return BindingView(Entries[i]); });
}

int MemberSlotList::Decode(void* record, const uint8_t* buffer, uint32_t length) const {
    char* const base = static_cast<char*>(record);
    return DecodeRun(buffer, length, Count, [&](uint32_t i) { return SlotView(Slots[i], base); });
}

int MemberSlotList::DecodeFrom(void* record, const uint8_t* buffer, uint32_t length, uint32_t first,
                               uint64_t pos) const {
    char* const base = static_cast<char*>(record);
    // DecodeRun carries only the variable index and the position between steps, so resuming with
    // both matches a full decode from that point.
    return DecodeRun(
        buffer, length, Count, [&](uint32_t i) { return SlotView(Slots[i], base); }, first, pos);
}
