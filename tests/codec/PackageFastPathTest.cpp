// OpenPackage reads a package laid out as BeginPackage lays it out straight through; every other
// payload is looked up element by element. Both ways give the same head fields and body window.
#include <gtest/gtest.h>

#include "codec/Fields.h"
#include "tests/support/Elements.h"
#include "tests/support/FastPathDifferential.h"

namespace {

// Byte 3 of the element's first four bytes takes the extension's length, and the extension is
// inserted right after those four bytes, ahead of the fields: with {1, 2}, byte 3 is 2 and bytes 4
// and 5 are 1 and 2.
Bytes Head(const Bytes& fields, const Bytes& extension = {}) {
    Bytes e = Element(fld::ApiHead.Tag, fields);
    e.insert(e.begin() + 4, extension.begin(), extension.end());
    e[3] = static_cast<uint8_t>(extension.size());
    return e;
}

TEST(PackageFastPath, OpensEveryPayloadAsTheElementSearchDoes) {
    const Bytes serviceNo = Element(fld::ServiceNo.Tag, BigEndian(125, 2));
    const Bytes requestId = Element(fld::RequestID.Tag, BigEndian(7, 4));
    // All four bytes are set, so read as a signed 32-bit flag this is -1, as checked at the end.
    const Bytes endFlag = Element(fld::EndFlag.Tag, BigEndian(0xFFFFFFFF, 4));
    const Bytes body = Element(fld::ApiBody.Tag, Element(0x1234, Text("abc")));
    const Bytes wellFormed = Cat({Head(Cat({serviceNo, requestId, endFlag})), body});
    // The cases start from wellFormed and change its order, widths, extra elements or lengths, so
    // both readings are compared off the laid-out path as well as on it.
    const struct {
        const char* Name;
        Bytes Payload;
    } cases[] = {
        {"as BeginPackage writes it", wellFormed},
        {"empty body", Cat({Head(Cat({serviceNo, requestId, endFlag})), Element(fld::ApiBody.Tag, {})})},
        {"head fields in another order", Cat({Head(Cat({requestId, serviceNo, endFlag})), body})},
        {"EndFlag missing", Cat({Head(Cat({serviceNo, requestId})), body})},
        {"RequestID of two bytes",
         Cat({Head(Cat({serviceNo, Element(fld::RequestID.Tag, BigEndian(7, 2)), endFlag})), body})},
        {"head with an extension", Cat({Head(Cat({serviceNo, requestId, endFlag}), Bytes{1, 2}), body})},
        {"body first", Cat({body, Head(Cat({serviceNo, requestId, endFlag}))})},
        {"unknown element between head and body",
         Cat({Head(Cat({serviceNo, requestId, endFlag})), Element(0x2222, Text("x")), body})},
        {"no body", Head(Cat({serviceNo, requestId, endFlag}))},
        {"body longer than the payload",
         Cat({Head(Cat({serviceNo, requestId, endFlag})), Bytes{0x03, 0xF2, 0, 0, 0, 0, 0, 99}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every prefix, from no bytes to the whole payload, is opened too, so a package cut inside
        // any element must be read the same both ways; each copy is exactly cut bytes long.
        for (size_t cut = 0; cut <= c.Payload.size(); ++cut) {
            differential::ByteVector exact(c.Payload.begin(),
                                           c.Payload.begin() + static_cast<std::ptrdiff_t>(cut));
            // An empty string is the verdict that both readings agreed.
            ASSERT_EQ(differential::CheckOpenPackage(exact.data(), static_cast<uint32_t>(exact.size())), "")
                << "first " << cut << " bytes";
        }
    }
    // Opened once more directly, to tie the values both readings agreed on to the numbers that
    // were written.
    differential::ByteVector whole(wellFormed.begin(), wellFormed.end());
    CAPIPackage package;
    package.OpenPackage(whole.data(), static_cast<uint32_t>(whole.size()));
    EXPECT_EQ(package.ServiceNo, 125);
    EXPECT_EQ(package.RequestID, 7);
    EXPECT_EQ(package.EndFlag, -1);
    EXPECT_EQ(package.Length, 11u);  // the one element of the body
}

}  // namespace
