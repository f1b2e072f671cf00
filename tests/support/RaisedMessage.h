#pragma once
#include <QString>
#include <functional>

// The message of the EPlendoError that `call` raises; empty when it raises none.
QString RaisedMessage(const std::function<void()>& call);
