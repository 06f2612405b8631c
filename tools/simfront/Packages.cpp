// Package buffers and the head rewrite.
#include "tools/simfront/Packages.h"

namespace simfront {

COutPackage::COutPackage(uint16_t serviceNo, int32_t requestId) {
    Package.BeginPackage(serviceNo, requestId, Buffer);
}

void COutPackage::SetEndFlag(int32_t endFlag) {
    Package.EndFlag = endFlag;
    Package.RewriteHead();
}

Payload COutPackage::Bytes() const {
    return Payload(Buffer, Buffer + Package.TotalLength);
}

}  // namespace simfront
