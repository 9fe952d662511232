// Client-Library, CS-Library and server messages of the Client-Library
// stand-in; see ctlib_standin.h.
#include "tests/standins/ctlib/ctlib_standin.h"

#include <cstdio>
#include <cstring>

namespace ctstandin {

using kvstandin::Condition;
using kvstandin::ServerError;

// Nothing happens without a context and a client callback.
void clientMessage(CS_CONTEXT* context, CS_CONNECTION* connection, int severity, int number, const std::string& text) {
  if (!context || !context->clientCallback) return;
  CS_CLIENTMSG message;
  std::memset(&message, 0, sizeof(message));
  message.severity = severity;
  // The top byte is 1, the next byte is 1, then the low bytes of severity and number. Severity 5
  // with number 50 gives 0x01010532.
  message.msgnumber = (1 << 24) | (1 << 16) | ((severity & 0xFF) << 8) | (number & 0xFF);
  // A text longer than msgstring is cut to fit, and the length is that of the kept text.
  std::snprintf(message.msgstring, sizeof(message.msgstring), "%s", text.c_str());
  message.msgstringlen = CS_INT(std::strlen(message.msgstring));
  context->clientCallback(context, connection, &message);
}

// Unlike clientMessage, the message is queued on the context for cs_diag instead of going to a
// callback, and its top byte is 2.
void libraryMessage(CS_CONTEXT* context, int severity, int number, const std::string& text) {
  CS_CLIENTMSG message;
  std::memset(&message, 0, sizeof(message));
  message.severity = severity;
  message.msgnumber = (2 << 24) | (1 << 16) | ((severity & 0xFF) << 8) | (number & 0xFF);
  std::snprintf(message.msgstring, sizeof(message.msgstring), "%s", text.c_str());
  message.msgstringlen = CS_INT(std::strlen(message.msgstring));
  if (context) context->messages.push_back(message);
}

void serverMessage(CS_CONNECTION* connection, const Message& m) {
  CS_CONTEXT* context = connection ? connection->context : nullptr;
  // The message is delivered only when the connection's context has a server callback; otherwise
  // it is dropped.
  if (!context || !context->serverCallback) return;
  CS_SERVERMSG message;
  std::memset(&message, 0, sizeof(message));
  message.msgnumber = m.number;
  message.severity = m.severity;
  message.state = m.state;
  message.line = m.line;
  std::snprintf(message.text, sizeof(message.text), "%s", m.text.c_str());
  message.textlen = CS_INT(std::strlen(message.text));
  std::snprintf(message.proc, sizeof(message.proc), "%s", m.procedure.c_str());
  message.proclen = CS_INT(std::strlen(message.proc));
  context->serverCallback(context, connection, &message);
}

void serverError(CS_CONNECTION* connection, int number, int severity, const std::string& text) {
  Message m;
  m.number = number;
  m.severity = severity;
  m.text = text;
  serverMessage(connection, m);
}

// The dead flag makes this run once per connection. That single run drops the session and sends
// one severity 5 client message about the loss.
void lose(CS_CONNECTION* connection) {
  if (!connection || connection->dead) return;
  connection->dead = true;
  if (connection->session) connection->session->drop();
  clientMessage(connection->context, connection, 5, 50, "Read from the server failed: the connection is dead.");
}

// A lost connection goes through lose. A server error keeps its number, with severity 16 when none
// is given. Any other failure is sent as 2812 at severity 16 with its text.
void report(CS_CONNECTION* connection, const Status& status) {
  if (status.condition() == Condition::ConnectionLost) {
    lose(connection);
    return;
  }
  if (status.condition() == Condition::ServerError) {
    const ServerError& error = status.error();
    serverError(connection, error.number, error.severity ? error.severity : 16, error.text);
    return;
  }
  serverError(connection, 2812, 16, status.error().text);
}

}  // namespace ctstandin
