// The Client-Library entries of the Client-Library stand-in: context
// settings, connections, commands, ct_send and ct_poll, results, binding,
// fetching and ct_get_data; see ctlib_standin.h.
#include "tests/standins/ctlib/ctlib_standin.h"

#include <cstdio>
#include <cstring>

using namespace ctstandin;
using kvstandin::Condition;
using kvstandin::Registry;
using kvstandin::logCall;

// ---------------------------------------------------------------- Client-Library: context

CT_EXPORT CS_RETCODE ct_init(CS_CONTEXT* ctx, CS_INT) {
  // Only marks the context; the version is not checked.
  if (!ctx) return CS_FAIL;
  ctx->clientInit = true;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_exit(CS_CONTEXT* ctx, CS_INT) {
  if (ctx) ctx->clientInit = false;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_callback(CS_CONTEXT* ctx, CS_CONNECTION*, CS_INT action, CS_INT type, CS_VOID* function) {
  if (!ctx || action != CS_SET) return CS_FAIL;
  // Only CS_SET of the client or server message callback is taken, and a later call replaces the
  // earlier function.
  if (type == CS_CLIENTMSG_CB) ctx->clientCallback = reinterpret_cast<CS_CLIENTMSG_FUNC>(function);
  else if (type == CS_SERVERMSG_CB) ctx->serverCallback = reinterpret_cast<CS_SERVERMSG_FUNC>(function);
  else return CS_FAIL;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_config(CS_CONTEXT* ctx, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT, CS_INT*) {
  if (!ctx || action != CS_SET) return CS_FAIL;
  // ct_send reads the stored netio to decide whether the command was sent asynchronously. The
  // login timeout is only logged.
  if (property == CS_NETIO) ctx->netio = *static_cast<CS_INT*>(buffer);
  if (property == CS_LOGIN_TIMEOUT) logCall("ct_config", {{"login_timeout", std::to_string(*static_cast<CS_INT*>(buffer))}});
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_debug(CS_CONTEXT* ctx, CS_CONNECTION* con, CS_INT operation, CS_INT flag, CS_CHAR* file,
                              CS_INT length) {
  try {
    // Other operations succeed without effect. For operation 3 the file is opened for appending
    // and closed at once, so a name that cannot be opened fails with client message 147.
    if (operation != 3) return CS_SUCCEED;
    const std::string name = bufferText(file, length);
    logCall("ct_debug", {{"file", name}});
    FILE* f = std::fopen(name.c_str(), "a");
    if (!f) {
      clientMessage(ctx, con, 1, 147, "ct_debug: the debug file '" + name + "' cannot be opened.");
      return CS_FAIL;
    }
    std::fclose(f);
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

// ---------------------------------------------------------------- connection

CT_EXPORT CS_RETCODE ct_con_alloc(CS_CONTEXT* ctx, CS_CONNECTION** con) {
  *con = new CS_CONNECTION();
  (*con)->context = ctx;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_con_props(CS_CONNECTION* con, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT length,
                                  CS_INT*) {
  if (!con) return CS_FAIL;
  if (property == CS_USERDATA) {
    if (action == CS_SET) {
      // A zero or negative length stores empty user data.
      con->userData.assign(static_cast<const char*>(buffer), size_t(length > 0 ? length : 0));
      return CS_SUCCEED;
    }
    // GET needs a buffer at least as long as the stored data. Only that many bytes are copied, and
    // no length is reported.
    if (action == CS_GET && length >= CS_INT(con->userData.size())) {
      std::memcpy(buffer, con->userData.data(), con->userData.size());
      return CS_SUCCEED;
    }
    return CS_FAIL;
  }
  if (action == CS_GET && property == CS_CON_STATUS) {
    *static_cast<CS_INT*>(buffer) = (con->session ? CS_CONSTAT_CONNECTED : 0) | (con->dead ? CS_CONSTAT_DEAD : 0);
    return CS_SUCCEED;
  }
  if (action != CS_SET) return CS_FAIL;
  // FreeTDS's own property naming the client character set: the stand-in
  // hands out the core's texts as they are, as a library without it would,
  // so that the driver learns its set by asking (select char(233)).
  if (property == CS_CLIENTCHARSET) return CS_FAIL;
  // For CS_LOC_PROP and CS_SEC_ENCRYPTION the buffer holds a locale or a CS_BOOL, not text.
  const std::string value = property == CS_LOC_PROP || property == CS_SEC_ENCRYPTION
                                ? std::string()
                                : bufferText(static_cast<CS_CHAR*>(buffer), length);
  switch (property) {
    case CS_USERNAME: con->user = value; break;
    case CS_PASSWORD: con->password = value; break;
    case CS_APPNAME: con->app = value; break;
    case CS_HOSTNAME: con->host = value; break;
    case CS_IFILE: con->ifile = value; break;
    case CS_SEC_ENCRYPTION: con->encryption = *static_cast<CS_BOOL*>(buffer) == CS_TRUE; break;
    case CS_LOC_PROP: {
      const CS_LOCALE* locale = static_cast<CS_LOCALE*>(buffer);
      // The locale's values are copied, so later changes to the locale do not reach the
      // connection.
      con->charset = locale->charset;
      con->language = locale->language;
      break;
    }
    // Other properties succeed without effect.
    default: break;
  }
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_connect(CS_CONNECTION* con, CS_CHAR* server, CS_INT length) {
  try {
    // loadScript and logon run under the library mutex, and the first connect also installs the
    // SQLite hooks.
    std::lock_guard<std::mutex> guard(libraryMutex);
    const std::string name = bufferText(server, length);
    logCall("ct_connect", {{"server", name}, {"user", con->user}, {"app", con->app}, {"host", con->host},
                       {"charset", con->charset}, {"language", con->language}, {"ifile", con->ifile},
                       {"encryption", con->encryption ? "1" : "0"}});
    const Status loaded = loadScript();
    if (!loaded.isOk()) {
      clientMessage(con->context, con, 5, 7, "The stand-in's script does not read: " + loaded.error().text);
      return CS_FAIL;
    }
    // The logon carries only the server name, user and password. Charset, language, host,
    // application and encryption are only logged.
    const Status status = Registry::instance().logon({name, con->user, con->password, ""}, &con->session);
    switch (status.condition()) {
      case Condition::Ok:
        // On success, the server callback gets message 5701 naming the session's database.
        serverError(con, 5701, 10, "Changed database context to '" + con->session->database() + "'.");
        return CS_SUCCEED;
      case Condition::UnknownServer:
        clientMessage(con->context, con, 5, 7, "Requested server name not found: " + name + ".");
        return CS_FAIL;
      // Any failure other than an unknown server gives server message 4002 and client message 44.
      default:
        serverError(con, 4002, 14, "Login failed.");
        clientMessage(con->context, con, 5, 44, "Unable to connect: Adaptive Server is unavailable or does not exist.");
        return CS_FAIL;
    }
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_close(CS_CONNECTION* con, CS_INT) {
  if (!con) return CS_FAIL;
  logCall("ct_close");
  // Dropping the session makes later sends fail as lost; the dead flag is left as it was.
  con->session.reset();
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_con_drop(CS_CONNECTION* con) {
  delete con;
  return CS_SUCCEED;
}

// ---------------------------------------------------------------- commands

CT_EXPORT CS_RETCODE ct_cmd_alloc(CS_CONNECTION* con, CS_COMMAND** cmd) {
  if (!con) return CS_FAIL;
  *cmd = new CS_COMMAND();
  (*cmd)->connection = con;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_cmd_drop(CS_COMMAND* cmd) {
  // Forgetting the command here keeps ct_poll from handing out a dropped command.
  if (cmd && cmd->connection && cmd->connection->lastAsync == cmd) cmd->connection->lastAsync = nullptr;
  delete cmd;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_command(CS_COMMAND* cmd, CS_INT type, const CS_VOID* buffer, CS_INT length, CS_INT) {
  if (!cmd || cmd->answering) return CS_FAIL;
  // A command still being answered cannot be redefined. Any type other than CS_RPC_CMD is treated
  // as a language command.
  cmd->kind = type == CS_RPC_CMD ? "rpc" : "lang";
  cmd->text = bufferText(static_cast<const CS_CHAR*>(buffer), length);
  cmd->params.clear();
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_dynamic(CS_COMMAND* cmd, CS_INT type, CS_CHAR* id, CS_INT idLength, CS_CHAR* buffer,
                                CS_INT length) {
  if (!cmd || cmd->answering) return CS_FAIL;
  cmd->params.clear();
  const std::string name = bufferText(id, idLength);
  // For prepare, the id goes to cursorName and the buffer to text. For execute, describe and
  // dealloc, the id itself becomes text, which is the key into the connection's prepared texts.
  switch (type) {
    case CS_PREPARE:
      cmd->kind = "prepare";
      cmd->cursorName = name;
      cmd->text = bufferText(buffer, length);
      return CS_SUCCEED;
    case CS_EXECUTE: cmd->kind = "execute"; break;
    case CS_DESCRIBE_OUTPUT: cmd->kind = "describe"; break;
    case CS_DEALLOC: cmd->kind = "dealloc"; break;
    default: return CS_FAIL;
  }
  cmd->text = name;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_cursor(CS_COMMAND* cmd, CS_INT type, CS_CHAR* name, CS_INT nameLength, CS_CHAR* text,
                               CS_INT length, CS_INT option) {
  if (!cmd) return CS_FAIL;
  switch (type) {
    case CS_CURSOR_DECLARE:
      if (cmd->answering) return CS_FAIL;
      cmd->kind = "cursor";
      cmd->cursorName = bufferText(name, nameLength);
      cmd->text = bufferText(text, length);
      cmd->cursorRows = 1;
      cmd->params.clear();
      return CS_SUCCEED;
    // Rows per fetch fall back to 1 for zero or negative options.
    case CS_CURSOR_ROWS: cmd->cursorRows = option > 0 ? option : 1; return CS_SUCCEED;
    // Opening only checks that a cursor was declared; ct_send executes it.
    case CS_CURSOR_OPEN: return cmd->kind == "cursor" ? CS_SUCCEED : CS_FAIL;
    case CS_CURSOR_CLOSE:
      if (cmd->answering) return CS_FAIL;
      cmd->kind = "close";
      cmd->params.clear();
      return CS_SUCCEED;
    // Deallocation is sent like a close but keeps the parameters.
    case CS_CURSOR_DEALLOC:
      if (cmd->answering) return CS_FAIL;
      cmd->kind = "close";
      return CS_SUCCEED;
    default: return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_param(CS_COMMAND* cmd, CS_DATAFMT* format, CS_VOID* data, CS_INT length, CS_SMALLINT indicator) {
  try {
    if (!cmd || !format) return CS_FAIL;
    Param p;
    // A name is kept only for a positive namelen.
    p.name = format->namelen > 0 ? std::string(format->name, size_t(format->namelen)) : std::string();
    p.type = format->datatype;
    p.output = (format->status & CS_RETURN) != 0;
    p.precision = format->precision;
    p.scale = format->scale;
    p.maxlength = format->maxlength;
    // Indicator -1 or missing data gives a null, whatever the type.
    if (indicator == -1 || !data) {
      p.value = Value::null();
    } else {
      switch (format->datatype) {
        case CS_CHAR_TYPE:
        case CS_LONGCHAR_TYPE:
        // Text and binary take exactly length bytes. Fixed types read their own size from data,
        // and tinyint and bit read one unsigned byte.
        case CS_VARCHAR_TYPE: p.value = Value::ofText(std::string(static_cast<char*>(data), size_t(length))); break;
        case CS_BINARY_TYPE:
        case CS_VARBINARY_TYPE: p.value = Value::ofBytes(std::string(static_cast<char*>(data), size_t(length))); break;
        case CS_INT_TYPE: p.value = Value::ofInteger(*static_cast<CS_INT*>(data)); break;
        case CS_SMALLINT_TYPE: p.value = Value::ofInteger(*static_cast<CS_SMALLINT*>(data)); break;
        case CS_TINYINT_TYPE:
        case CS_BIT_TYPE: p.value = Value::ofInteger(*static_cast<unsigned char*>(data)); break;
        case CS_FLOAT_TYPE: p.value = Value::ofFloat(*static_cast<CS_FLOAT*>(data)); break;
        case CS_REAL_TYPE: p.value = Value::ofFloat(*static_cast<CS_REAL*>(data)); break;
        case CS_NUMERIC_TYPE:
        // Numerics are passed on as their text form.
        case CS_DECIMAL_TYPE: p.value = Value::ofText(numericText(*static_cast<CS_NUMERIC*>(data))); break;
        // An unsupported type fails, and the parameter is not added.
        default: return CS_FAIL;
      }
    }
    cmd->params.push_back(std::move(p));
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_send(CS_COMMAND* cmd) {
  try {
    if (!cmd || cmd->kind.empty()) return CS_FAIL;
    std::lock_guard<std::mutex> guard(libraryMutex);
    send(cmd);
    // Async state is decided after the answer is built, from the context's netio. lastAsync is the
    // command ct_poll reports.
    cmd->asyncSent = cmd->connection->context && cmd->connection->context->netio == CS_ASYNC_IO;
    if (cmd->asyncSent) cmd->connection->lastAsync = cmd;
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_poll(CS_CONTEXT* ctx, CS_CONNECTION* con, CS_INT, CS_CONNECTION** done, CS_COMMAND** which,
                             CS_INT* id, CS_INT* status) {
  std::lock_guard<std::mutex> guard(libraryMutex);
  logCall("ct_poll");
  if (done) *done = con;
  // The reported command is the last async one, or null when there is none.
  if (which) *which = con ? con->lastAsync : nullptr;
  if (id) *id = CT_SEND;
  if (status) *status = CS_SUCCEED;
  // The answer of the command sent last on the connection is ready when
  // its statement's polls are used up.
  (void)ctx;
  CS_COMMAND* cmd = con ? con->lastAsync : nullptr;
  // While the statement's poll still returns false, the answer is CS_TIMED_OUT and the command
  // stays pending. Once it is ready, or when there is no statement, the pending command is
  // forgotten.
  if (cmd && cmd->statement && !cmd->statement->poll()) return CS_TIMED_OUT;
  if (con) con->lastAsync = nullptr;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_results(CS_COMMAND* cmd, CS_INT* type) {
  try {
    if (!cmd || !cmd->answering) return CS_FAIL;
    std::lock_guard<std::mutex> guard(libraryMutex);
    // Each call forgets the previous result and its row.
    cmd->current = nullptr;
    cmd->rowReady = false;
    for (;;) {
      // When the events run out, a dead connection gives CS_FAIL and a failed-results flag gives
      // CS_FAIL once. Otherwise the answer is CS_END_RESULTS, and each of these ends answering.
      if (cmd->next >= cmd->events.size()) {
        if (cmd->connection->dead) {
          cmd->answering = false;
          return CS_FAIL;
        }
        if (cmd->failResults) {
          cmd->answering = false;
          cmd->failResults = false;
          return CS_FAIL;
        }
        cmd->answering = false;
        cmd->endSeen = true;
        return CS_END_RESULTS;
      }
      const size_t index = cmd->next++;
      // Messages go to the server callback, and the loop moves on to the next event.
      if (cmd->events[index].type == 0) {
        const Message message = cmd->events[index].message;
        serverMessage(cmd->connection, message);
        continue;
      }
      if (cmd->events[index].type == CS_CMD_DONE && cmd->events[index].count == -2) {
        // The end of a lazy result set: what the statement has after it
        // (the events may move).
        cmd->events[index].count = cmd->statement ? cmd->statement->rowsFetched() : 0;
        continueStatement(cmd);
      }
      Event& e = cmd->events[index];
      // Both done and succeed events set the row count that ct_res_info returns, e.g. 3 after a
      // three-row set.
      if (e.type == CS_CMD_DONE || e.type == CS_CMD_SUCCEED) cmd->lastCount = e.count;
      cmd->current = &e;
      // Scripted rows restart at the first one for the new result.
      cmd->scriptedRow = 0;
      *type = e.type;
      return CS_SUCCEED;
    }
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_res_info(CS_COMMAND* cmd, CS_INT type, CS_VOID* buffer, CS_INT, CS_INT*) {
  if (!cmd) return CS_FAIL;
  if (type == CS_ROW_COUNT) {
    *static_cast<CS_INT*>(buffer) = CS_INT(cmd->lastCount);
    return CS_SUCCEED;
  }
  if (type == CS_NUMDATA) {
    Event* e = cmd->current;
    if (!e) return CS_FAIL;
    CS_INT count = CS_INT(e->columns.size());
    // A status result has one item, even though its event lists no columns.
    if (e->type == CS_STATUS_RESULT) count = 1;
    *static_cast<CS_INT*>(buffer) = count;
    return CS_SUCCEED;
  }
  return CS_FAIL;
}

CT_EXPORT CS_RETCODE ct_describe(CS_COMMAND* cmd, CS_INT item, CS_DATAFMT* format) {
  if (!cmd || !format) return CS_FAIL;
  std::memset(format, 0, sizeof(*format));
  // The return status is a single 4-byte CS_INT item.
  if (cmd->current && cmd->current->type == CS_STATUS_RESULT && item == 1) {
    format->datatype = CS_INT_TYPE;
    format->maxlength = 4;
    return CS_SUCCEED;
  }
  const Column* column = columnOf(cmd, item);
  if (!column) return CS_FAIL;
  int32_t userType = 0;
  const CS_INT type = columnType(*column, &userType);
  std::snprintf(format->name, sizeof(format->name), "%s", column->name.c_str());
  format->namelen = CS_INT(std::strlen(format->name));
  format->datatype = type;
  const CS_INT fixed = fixedLength(type);
  // The length is the type's fixed size if it has one, else the column's length, else 32768 for
  // text and image and 255 for others. A varchar of length 30 therefore gives 30.
  format->maxlength = fixed > 0 ? fixed : column->length > 0 ? column->length : (type == CS_TEXT_TYPE || type == CS_IMAGE_TYPE ? 32768 : 255);
  // A numeric or decimal without a precision reports 18.
  format->precision = column->precision > 0 ? column->precision : (type == CS_NUMERIC_TYPE || type == CS_DECIMAL_TYPE ? 18 : 0);
  format->scale = column->scale > 0 ? column->scale : 0;
  format->status = column->nullable ? CS_CANBENULL : 0;
  // User type 80 marks a timestamp column.
  if (userType == 80) format->status |= CS_TIMESTAMP;
  format->usertype = userType;
  format->count = 1;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_bind(CS_COMMAND* cmd, CS_INT item, CS_DATAFMT* format, CS_VOID* buffer, CS_INT* copied,
                             CS_SMALLINT* indicator) {
  // Bindings are kept per item until the end of data or a cancel, and binding an item again
  // replaces it. The format is copied, but the buffers are not.
  if (!cmd || !format || item < 1) return CS_FAIL;
  Binding b;
  b.format = *format;
  // A count of zero or less means one row.
  if (b.format.count <= 0) b.format.count = 1;
  b.buffer = buffer;
  b.copied = copied;
  b.indicator = indicator;
  cmd->bindings[item] = b;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_fetch(CS_COMMAND* cmd, CS_INT, CS_INT, CS_INT, CS_INT* rowsRead) {
  try {
    if (!cmd || !cmd->current) return CS_FAIL;
    std::lock_guard<std::mutex> guard(libraryMutex);
    Event* e = cmd->current;
    if (rowsRead) *rowsRead = 0;
    if (e->type != CS_ROW_RESULT && e->type != CS_CURSOR_RESULT && e->type != CS_STATUS_RESULT &&
        e->type != CS_PARAM_RESULT)
      return CS_FAIL;
    // Only a cursor result gives more than one row per fetch, and at most cursorRows.
    CS_INT wanted = e->type == CS_CURSOR_RESULT ? cmd->cursorRows : 1;
    if (wanted > 1) {
      // As FreeTDS: more than one row a fetch only into bindings of as many.
      for (size_t i = 1; i <= e->columns.size(); ++i) {
        const auto found = cmd->bindings.find(CS_INT(i));
        // Every column must be bound with a count equal to the cursor rows, or the fetch fails
        // with message 60.
        if (found == cmd->bindings.end() || found->second.format.count != wanted) {
          clientMessage(cmd->connection->context, cmd->connection, 1, 60, "ct_fetch: bind count must equal cursor rows.");
          return CS_FAIL;
        }
      }
    }
    CS_INT got = 0;
    for (; got < wanted; ++got) {
      bool failed = false;
      // A fetch error fails at once, even after some rows were read. The normal end of rows only
      // stops the loop.
      if (!nextRow(cmd, &failed)) {
        if (failed) return CS_FAIL;
        break;
      }
      for (auto& entry : cmd->bindings) {
        const Column* column = columnOf(cmd, entry.first);
        // Bindings past the result's columns or the row's values are skipped. got tells writeBound
        // which slot of an array binding receives the row.
        if (!column || size_t(entry.first) > cmd->row.size()) continue;
        writeBound(cmd, entry.second, cmd->row[size_t(entry.first) - 1], *column, got);
      }
    }
    // Reading no row means the end of data. The bindings are dropped, so the next result needs new
    // ones.
    if (got == 0) {
      cmd->bindings.clear();
      cmd->rowReady = false;
      return CS_END_DATA;
    }
    cmd->rowReady = true;
    if (rowsRead) *rowsRead = got;
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_get_data(CS_COMMAND* cmd, CS_INT item, CS_VOID* buffer, CS_INT length, CS_INT* copied) {
  try {
    if (copied) *copied = 0;
    // A row must have been read by ct_fetch first.
    if (!cmd || !cmd->rowReady || !cmd->current) return CS_FAIL;
    Event* e = cmd->current;
    const size_t columns = e->type == CS_STATUS_RESULT ? 1 : e->columns.size();
    // Columns are read in order. Going back to an earlier column fails with message 61, while
    // asking for the same column again continues where it stopped.
    if (item < 1 || size_t(item) > columns || item < cmd->getItem) {
      clientMessage(cmd->connection->context, cmd->connection, 1, 61, "ct_get_data: the column was read already.");
      return CS_FAIL;
    }
    if (item != cmd->getItem) {
      cmd->getItem = uint16_t(item);
      cmd->getOffset = 0;
    }
    // Values the row lacks count as null and give zero bytes.
    const Value& value = size_t(item) <= cmd->row.size() ? cmd->row[size_t(item) - 1] : Value();
    std::string bytes;
    if (!value.isNull()) {
      if (e->type == CS_STATUS_RESULT) {
        // A return status is handed out as its 4 bytes in host byte order.
        const int32_t status = int32_t(integerOf(value));
        bytes.assign(reinterpret_cast<const char*>(&status), 4);
      } else {
        int32_t userType = 0;
        const Column& column = e->columns[size_t(item) - 1];
        bytes = storage(columnType(column, &userType), value, column);
      }
    }
    // Reads resume at getOffset, and a length of zero or less takes all that is left. For example,
    // a 10-byte value read with length 4 gives 4, 4, then 2 bytes.
    const size_t left = bytes.size() > cmd->getOffset ? bytes.size() - cmd->getOffset : 0;
    const size_t take = length > 0 && size_t(length) < left ? size_t(length) : left;
    if (take) std::memcpy(buffer, bytes.data() + cmd->getOffset, take);
    cmd->getOffset += take;
    if (copied) *copied = CS_INT(take);
    // CS_SUCCEED is returned while bytes remain. The last piece gives CS_END_ITEM, or CS_END_DATA
    // for the last column.
    if (cmd->getOffset < bytes.size()) return CS_SUCCEED;
    return size_t(item) == columns ? CS_END_DATA : CS_END_ITEM;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_cancel(CS_CONNECTION*, CS_COMMAND* cmd, CS_INT type) {
  try {
    if (!cmd) return CS_SUCCEED;
    std::lock_guard<std::mutex> guard(libraryMutex);
    logCall("ct_cancel", {{"type", type == CS_CANCEL_ALL ? "all" : "current"}});
    // Cancelling all clears the answer, the bindings and the open cursor.
    if (type == CS_CANCEL_ALL) {
      clearAnswer(cmd);
      cmd->bindings.clear();
      cmd->cursorOpen = false;
      return CS_SUCCEED;
    }
    // The current result's rows go.
    bool failed = false;
    // The rows of a current row or cursor result are read and thrown away, lazy ones from the
    // statement, so ct_results can move on. A fetch error stops the loop.
    while (cmd->current && (cmd->current->type == CS_ROW_RESULT || cmd->current->type == CS_CURSOR_RESULT) &&
           nextRow(cmd, &failed)) {
    }
    cmd->bindings.clear();
    cmd->rowReady = false;
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}
