// The login request both of the recorder's objects send.
#pragma once

#include <string>

#include "ZantuVextSharedRecords.h"
#include "translate/TextCopy.h"

namespace recorder {

// Returns a zero-initialized request with the broker, user and password copied into its fixed
// fields; every other field stays zero. It is shared by the quote recorder and the instrument
// lister.
inline CZantuVextLoginRequest LoginRequest(const std::string& broker, const std::string& user,
                                           const std::string& password) {
    CZantuVextLoginRequest login{};
    translate::CopyCallerText(login.BrokerCode, broker.c_str());
    translate::CopyCallerText(login.UserCode, user.c_str());
    translate::CopyCallerText(login.LoginPassword, password.c_str());
    return login;
}

}  // namespace recorder
