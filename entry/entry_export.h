// What the entry layer's exported functions share: the export mark and the
// handle checks that open each of them.
#pragma once

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

#define KV_ENV(h)                               \
  auto* env = static_cast<BaseEnv*>(h);         \
  if (!env) return SQL_INVALID_HANDLE

#define KV_CONNECTION(h)                                      \
  auto* connection = static_cast<BaseConnection*>(h);        \
  if (!connection) return SQL_INVALID_HANDLE

#define KV_STATEMENT(h)                                   \
  auto* statement = static_cast<BaseStatement*>(h);      \
  if (!statement) return SQL_INVALID_HANDLE
