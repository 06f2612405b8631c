// The straight-through record reading and writing against the general element-by-element codec, on
// the same bytes: each check returns an empty string when both give the same result and the same bytes,
// else what differs. Shared by the differential tests and the fuzzers (no test framework here).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/APIPackage.h"
#include "codec/RecordTable.h"
#include "codec/ReplyReading.h"

namespace differential {

// Every member of the two records holds the same bytes (bytes between members are not compared).
template <typename R>
std::string CompareMembers(const R& expected, const R& actual) {
    std::string difference;
    ForEachField(expected, [&](const FieldDescriptor& row, const auto& member) {
        const auto* base = reinterpret_cast<const char*>(&expected);
        const size_t offset = static_cast<size_t>(reinterpret_cast<const char*>(&member) - base);
        if (difference.empty() &&
            std::memcmp(base + offset, reinterpret_cast<const char*>(&actual) + offset, sizeof member) != 0)
            difference = std::string("member ") + row.Name;
    });
    return difference;
}

// Decodes the run of elements (an exact-size buffer) into R four ways: DecodeRecord against the binding
// list over a record holding the same earlier bytes (all of the record compared), and DecodeFreshRecord
// over a record of garbage against the binding list over a zero-filled record (members compared).
template <typename R>
std::string CheckDecode(const uint8_t* elements, uint32_t length, uint8_t earlier) {
    R reference;
    std::memset(&reference, earlier, sizeof reference);
    R fast = reference;
    const RecordBindings<R> bindings(reference);
    const int expected = bindings.List.Decode(elements, length);
    const int actual = DecodeRecord(fast, elements, length);
    if (expected != actual)
        return "result " + std::to_string(actual) + ", expected " + std::to_string(expected);
    if (std::memcmp(&reference, &fast, sizeof(R)) != 0)
        return "record differs: " + CompareMembers(reference, fast);

    R zeroReference{};
    const RecordBindings<R> zeroBindings(zeroReference);
    const int zeroExpected = zeroBindings.List.Decode(elements, length);
    R fresh;
    std::memset(&fresh, earlier ^ 0xFF, sizeof fresh);
    const int freshActual = DecodeFreshRecord(fresh, elements, length);
    if (zeroExpected != freshActual)
        return "fresh result " + std::to_string(freshActual) + ", expected " + std::to_string(zeroExpected);
    const std::string members = CompareMembers(zeroReference, fresh);
    return members.empty() ? members : "fresh record differs: " + members;
}

// Encodes the record into `capacity` bytes with EncodeRecord and with its binding list, each into a
// buffer of the same earlier bytes: the same result and the same bytes up to it; when the record does
// not fit, the same buffer afterwards. Past an encoded record, the room up to the capacity is scratch
// (a text copied a word at a time may leave bytes there); nothing past the capacity is touched.
template <typename R>
std::string CheckEncode(const R& record, uint32_t capacity) {
    constexpr size_t guard = 8;
    std::vector<uint8_t> expectedBytes(capacity + guard, 0xEE);
    std::vector<uint8_t> actualBytes = expectedBytes;
    R copy = record;
    const RecordBindings<R> bindings(copy);
    const int expected = bindings.List.Encode(expectedBytes.data(), capacity);
    const int actual = EncodeRecord(record, actualBytes.data(), capacity);
    if (expected != actual)
        return "encode result " + std::to_string(actual) + ", expected " + std::to_string(expected);
    if (expected < 0) return expectedBytes == actualBytes ? std::string{} : "bytes left differ";
    if (!std::equal(expectedBytes.begin(), expectedBytes.begin() + expected, actualBytes.begin()))
        return "encoded bytes differ";
    if (!std::equal(expectedBytes.end() - guard, expectedBytes.end(), actualBytes.end() - guard))
        return "bytes past the capacity written";
    return {};
}

// Appends the record as an element to a package of `capacity` bytes that already holds `before` bytes,
// with WriteRecordElement and with the binding list: the same result, the same package length and the
// same bytes up to it.
template <typename R>
std::string CheckWriteElement(const R& record, uint32_t before, uint32_t capacity) {
    if constexpr (!HasRecordRow<R>) {
        return {};
    } else {
        std::vector<uint8_t> expectedBytes(capacity, 0xEE);
        std::vector<uint8_t> actualBytes = expectedBytes;
        CKDXPackage expectedPackage;
        expectedPackage.Attach(expectedBytes.data(), capacity, before, nullptr);
        CKDXPackage actualPackage;
        actualPackage.Attach(actualBytes.data(), capacity, before, nullptr);
        R copy = record;
        const RecordBindings<R> bindings(copy);
        const int expected = expectedPackage.WriteRecord(bindings, RecordRow<R>->Tag);
        const int actual = WriteRecordElement(actualPackage, record);
        if (expected != actual)
            return "element result " + std::to_string(actual) + ", expected " + std::to_string(expected);
        if (expectedPackage.Length != actualPackage.Length) return "package lengths differ";
        if (!std::equal(expectedBytes.begin(), expectedBytes.begin() + expectedPackage.Length,
                        actualBytes.begin()))
            return "element bytes differ";
        return {};
    }
}

// OpenPackage against the element search alone: the same head fields and body window.
inline std::string CheckOpenPackage(uint8_t* payload, uint32_t length) {
    CAPIPackage fast;
    fast.OpenPackage(payload, length);
    CAPIPackage reference;
    reference.OpenPackageBySearch(payload, length);
    if (fast.ServiceNo != reference.ServiceNo || fast.RequestID != reference.RequestID ||
        fast.EndFlag != reference.EndFlag)
        return "head fields differ";
    if (fast.Data != reference.Data || fast.Length != reference.Length ||
        fast.Capacity != reference.Capacity || fast.Cursor != reference.Cursor ||
        fast.TotalLength != reference.TotalLength)
        return "body window differs";
    return {};
}

// A record whose members take their bytes from `bytes` in turn (repeated as needed): texts of any
// content and length, terminated or not, and numbers of any value.
template <typename R>
R RecordFromBytes(const uint8_t* bytes, size_t size) {
    R record{};
    if (size == 0) return record;
    size_t at = 0;
    ForEachField(record, [&](const FieldDescriptor&, auto& member) {
        auto* out = reinterpret_cast<uint8_t*>(&member);
        for (size_t i = 0; i < sizeof member; ++i)
            out[i] = bytes[at++ % size];
    });
    return record;
}

// A random text of any length up to the member's width, with only zeros after it.
template <size_t Width>
void SetPaddedText(char (&member)[Width], std::mt19937& random) {
    std::memset(member, 0, Width);
    const size_t length = random() % Width;
    for (size_t i = 0; i < length; ++i)
        member[i] = static_cast<char>(1 + random() % 255);
}

// A record as one element decodes it: every number random, every text member a padded random text.
template <typename R>
R PaddedRecord(std::mt19937& random) {
    R record{};
    ForEachField(record, [&](const FieldDescriptor&, auto& member) {
        if constexpr (std::is_array_v<std::remove_reference_t<decltype(member)>>) {
            SetPaddedText(member, random);
        } else {
            auto* bytes = reinterpret_cast<unsigned char*>(&member);
            for (size_t i = 0; i < sizeof member; ++i)
                bytes[i] = static_cast<unsigned char>(random());
        }
    });
    return record;
}

using ByteVector = std::vector<uint8_t>;

// The elements of a run as the encoder writes them (no extension), each whole.
inline std::vector<ByteVector> SplitElements(const ByteVector& run) {
    std::vector<ByteVector> elements;
    size_t at = 0;
    while (run.size() - at >= 8) {
        const size_t end =
            at + 8 +
            (size_t{run[at + 4]} << 24 | size_t{run[at + 5]} << 16 | size_t{run[at + 6]} << 8 | run[at + 7]);
        if (end > run.size()) break;
        elements.emplace_back(run.begin() + static_cast<std::ptrdiff_t>(at),
                              run.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return elements;
}

inline ByteVector MakeElement(uint16_t tag, const ByteVector& extension, const ByteVector& value) {
    // Built byte by byte into reserved room: g++ 12 at -O3 sees a false out-of-bounds copy in a range
    // insert behind a four-byte initializer list.
    ByteVector e;
    e.reserve(8 + extension.size() + value.size());
    e.push_back(static_cast<uint8_t>(tag >> 8));
    e.push_back(static_cast<uint8_t>(tag));
    e.push_back(static_cast<uint8_t>(extension.size() >> 8));
    e.push_back(static_cast<uint8_t>(extension.size()));
    for (const uint8_t byte : extension)
        e.push_back(byte);
    for (int shift = 24; shift >= 0; shift -= 8)
        e.push_back(static_cast<uint8_t>(value.size() >> shift));
    for (const uint8_t byte : value)
        e.push_back(byte);
    return e;
}

// A well-formed run of elements changed by one to three random edits: two elements swapped, one
// dropped, one repeated, an unknown element inserted, one element's value made another length, an
// extension added to one, the tag of one moved to another element, or the run cut anywhere.
inline ByteVector Mutate(const ByteVector& run, std::mt19937& random) {
    std::vector<ByteVector> elements = SplitElements(run);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    size_t cut = SIZE_MAX;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int edit = 0; edit < edits; ++edit) {
        if (elements.empty()) break;
        const size_t i = pick(elements.size());
        ByteVector& e = elements[i];
        const uint16_t tag = static_cast<uint16_t>(e[0] << 8 | e[1]);
        ByteVector value(e.begin() + 8, e.end());
        switch (random() % 8) {
            case 0:
                std::swap(e, elements[pick(elements.size())]);
                break;
            case 1:
                elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            case 2:
                elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(pick(elements.size())), e);
                break;
            case 3:
                elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(i),
                                MakeElement(static_cast<uint16_t>(0xFF00 + random() % 256), {},
                                            ByteVector(pick(24), 0x5A)));
                break;
            case 4: {
                static const size_t lengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 16, 40, 300};
                value.resize(lengths[pick(std::size(lengths))], 0x37);
                e = MakeElement(tag, {}, value);
                break;
            }
            case 5:
                e = MakeElement(tag, ByteVector(1 + pick(3), 0x11), value);
                break;
            case 6: {
                ByteVector& other = elements[pick(elements.size())];
                other[0] = static_cast<uint8_t>(tag >> 8);
                other[1] = static_cast<uint8_t>(tag);
                break;
            }
            default:
                cut = pick(run.size() + 1);
                break;
        }
    }
    ByteVector out;
    for (const ByteVector& e : elements)
        out.insert(out.end(), e.begin(), e.end());
    if (cut < out.size()) out.resize(cut);
    return out;
}

// Reads R's own element from a window of elements (copied into an exact-size heap block) whose cursor
// stands at `cursor`, with ReadElement and with the element search and the general decoder into a
// zero-filled record: the same result, the same members and the same cursor afterwards.
template <typename R>
std::string CheckReadElement(const ByteVector& window, uint32_t cursor) {
    if constexpr (!HasRecordRow<R>) {
        return {};
    } else {
        std::vector<uint8_t> bytes(window);
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        const uint16_t tag = RecordRow<R>->Tag;
        CKDXPackage fastBody;
        fastBody.Attach(bytes.data(), 0, length, nullptr);
        fastBody.Cursor = cursor;
        R fast;
        std::memset(&fast, 0xA5, sizeof fast);
        const bool fastRead = ReadElement(fastBody, tag, fast);

        CKDXPackage referenceBody;
        referenceBody.Attach(bytes.data(), 0, length, nullptr);
        referenceBody.Cursor = cursor;
        R reference{};
        CKDXPackage element;
        bool referenceRead = referenceBody.OpenElement(tag, element) == 0;
        if (referenceRead && element.Length != 0) {
            const RecordBindings<R> bindings(reference);
            referenceRead = bindings.List.Decode(element.Data, element.Length) == 0;
        }
        if (fastRead != referenceRead) return std::string("read ") + (fastRead ? "true" : "false");
        if (fastBody.Cursor != referenceBody.Cursor) return "cursor " + std::to_string(fastBody.Cursor);
        const std::string members = CompareMembers(reference, fast);
        return members.empty() ? members : "element read differs: " + members;
    }
}

// CheckReadElement on windows that hold R's element with the run as its value: alone, behind another
// element with the cursor on either, with an extension, cut short, and with the cursor past the end.
template <typename R>
std::string CheckReadElements(const ByteVector& run, std::mt19937& random) {
    if constexpr (!HasRecordRow<R>) {
        return {};
    } else {
        const uint16_t tag = RecordRow<R>->Tag;
        const ByteVector alone = MakeElement(tag, {}, run);
        const ByteVector other = MakeElement(0xFF7E, {}, ByteVector(random() % 12, 0x42));
        ByteVector behind = other;
        behind.insert(behind.end(), alone.begin(), alone.end());
        ByteVector cut = alone;
        cut.resize(random() % (alone.size() + 1));
        const struct {
            const ByteVector& Window;
            uint32_t Cursor;
        } cases[] = {{alone, 0},
                     {behind, 0},
                     {behind, static_cast<uint32_t>(other.size())},
                     {MakeElement(tag, ByteVector(1 + random() % 4, 0), run), 0},
                     {cut, 0},
                     {alone, static_cast<uint32_t>(alone.size() + 1)}};
        for (const auto& c : cases) {
            const std::string d = CheckReadElement<R>(c.Window, c.Cursor);
            if (!d.empty()) return d + " (cursor " + std::to_string(c.Cursor) + ")";
        }
        return {};
    }
}

// Runs every check for record type R on `rounds` random records and mutations of their encodings.
// Returns the first difference found, with the bytes that show it, or an empty string.
template <typename R>
std::string CheckRecordType(std::mt19937& random, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        ByteVector seed(64);
        for (uint8_t& b : seed)
            b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        const R record = RecordFromBytes<R>(seed.data(), seed.size());
        ByteVector encoded(64 * 1024);
        const int n = EncodeRecord(record, encoded.data(), static_cast<uint32_t>(encoded.size()));
        if (n < 0) return "a record does not fit 64 KiB";
        encoded.resize(static_cast<size_t>(n));
        // Exactly enough, less, very little, and the room for every member at its largest.
        const uint32_t capacities[] = {static_cast<uint32_t>(n), static_cast<uint32_t>(random() % (n + 1)),
                                       static_cast<uint32_t>(random() % 16),
                                       static_cast<uint32_t>(LargestRecordSize<R>)};
        for (const uint32_t capacity : capacities) {
            const std::string d = CheckEncode(record, capacity);
            if (!d.empty()) return d + " (capacity " + std::to_string(capacity) + ")";
            const uint32_t before = static_cast<uint32_t>(random() % 24);
            const std::string e = CheckWriteElement(record, before, before + 8 + capacity);
            if (!e.empty()) return e + " (room " + std::to_string(8 + capacity) + ")";
        }
        const ByteVector runs[] = {encoded, Mutate(encoded, random), Mutate(encoded, random)};
        for (const ByteVector& run : runs) {
            std::vector<uint8_t> exact(run);  // a heap block of exactly the run: reads past it are caught
            const std::string d = CheckDecode<R>(exact.data(), static_cast<uint32_t>(exact.size()),
                                                 static_cast<uint8_t>(random()));
            if (!d.empty()) return d;
            const std::string e = CheckReadElements<R>(run, random);
            if (!e.empty()) return e;
        }
    }
    return {};
}

}  // namespace differential
