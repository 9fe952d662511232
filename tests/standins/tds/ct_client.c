/* A tiny Client-Library client for the tests of the TDS test server. It logs
 * on to a server named in freetds.conf and runs the commands it reads from
 * standard input, one a line, printing what Client-Library reports:
 *
 *   sql TEXT               a language command
 *   lang TEXT ; P ...      a language command with parameters (ct_param)
 *   rpc NAME P ...         a remote procedure call
 *   dyn TEXT ; P ...       ct_dynamic: prepare, describe, execute with the
 *                          parameters, deallocate
 *   cursor ROWS TEXT       ct_cursor: declare, rows, open, fetch all (more
 *                          than one row a fetch: bound as text), close and
 *                          deallocate
 *   cancel TEXT            runs TEXT, fetches one row, then ct_cancel
 *   pieces N TEXT          reads every column of every row with
 *                          ct_get_data in pieces of N bytes
 *
 * A parameter P is @name=type:value or @name=type:value:out with the types
 * int, char, float, money, numeric (value as text) or datetime; the value
 * NULL gives a null.
 *
 * Output: "msg NUMBER SEVERITY STATE PROC LINE TEXT" for server messages,
 * "client NUMBER SEVERITY TEXT" for library messages, "result TYPE",
 * "cols N", "col I NAME TYPE MAXLEN STATUS USERTYPE PRECISION SCALE",
 * "row V|V|...", "fetched N" (rows of one cursor fetch), "count N",
 * "status N", "param V|V|...", "fail", "dead".
 *
 * Usage: ct_client SERVER USER PASSWORD < commands
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctpublic.h>

/* Shared by `main`, which allocates and initialises it before any command runs, and by `params`,
   which needs it for the `cs_convert` of numeric values. */
static CS_CONTEXT *ctx;

/* Installed on the context for library messages. `CS_NUMBER` and `CS_SEVERITY` take apart the
   packed `msgnumber`, so one line holds the number and its severity. Flushing each line keeps
   these lines in order with the lines the command loop prints. */
static CS_RETCODE on_client(CS_CONTEXT *c, CS_CONNECTION *con, CS_CLIENTMSG *m)
{
    printf("client %d %d %s\n", (int)CS_NUMBER(m->msgnumber), (int)CS_SEVERITY(m->msgnumber), m->msgstring);
    fflush(stdout);
    return CS_SUCCEED;
}

/* Prints "-" when the server names no procedure, so every "msg" line keeps the same count of
   fields before the free text. */
static CS_RETCODE on_server(CS_CONTEXT *c, CS_CONNECTION *con, CS_SERVERMSG *m)
{
    printf("msg %d %d %d %s %d %s\n", (int)m->msgnumber, (int)m->severity, (int)m->state,
           m->proclen > 0 ? m->proc : "-", (int)m->line, m->text);
    fflush(stdout);
    return CS_SUCCEED;
}

/* Prints one value that `rows` gathered into one buffer, where `len` is the total byte count.
   Numbers print in decimal, money as its integer, dates as two integers and binary in hex. */
static void print_value(CS_DATAFMT *fmt, CS_BYTE *data, CS_INT len)
{
    CS_INT i;
    /* Fixed-size types with no bytes print as NULL before their bytes are read. The character and
       binary types make the same zero-length test in their own cases further down. */
    if (len <= 0 && fmt->datatype != CS_CHAR_TYPE && fmt->datatype != CS_VARCHAR_TYPE &&
        fmt->datatype != CS_TEXT_TYPE && fmt->datatype != CS_IMAGE_TYPE && fmt->datatype != CS_LONGCHAR_TYPE) {
        fputs("NULL", stdout);
        return;
    }
    switch (fmt->datatype) {
    case CS_TINYINT_TYPE: printf("%u", (unsigned)*(CS_TINYINT *)data); break;
    case CS_BIT_TYPE: printf("%u", (unsigned)*(CS_BIT *)data); break;
    case CS_SMALLINT_TYPE: printf("%d", (int)*(CS_SMALLINT *)data); break;
    case CS_INT_TYPE: printf("%d", (int)*(CS_INT *)data); break;
    case CS_BIGINT_TYPE: printf("%lld", (long long)*(CS_BIGINT *)data); break;
    case CS_REAL_TYPE: printf("%.9g", (double)*(CS_REAL *)data); break;
    case CS_FLOAT_TYPE: printf("%.17g", (double)*(CS_FLOAT *)data); break;
    case CS_MONEY_TYPE: {
        CS_MONEY *m = (CS_MONEY *)data;
        /* The low half is cast to unsigned so it fills only the low 32 bits without sign-extending
           over the high half. With `mnyhigh` 1 and `mnylow` 5, for example, it prints 4294967301. */
        printf("%lld", (long long)(((long long)m->mnyhigh << 32) | (unsigned)m->mnylow));
        break;
    }
    case CS_MONEY4_TYPE: printf("%d", (int)((CS_MONEY4 *)data)->mny4); break;
    case CS_DATETIME_TYPE: printf("%d,%d", (int)((CS_DATETIME *)data)->dtdays, (int)((CS_DATETIME *)data)->dttime);
        break;
    case CS_DATETIME4_TYPE: printf("%u,%u", (unsigned)((CS_DATETIME4 *)data)->days,
                                   (unsigned)((CS_DATETIME4 *)data)->minutes);
        break;
    case CS_NUMERIC_TYPE: case CS_DECIMAL_TYPE: {
        CS_NUMERIC *n = (CS_NUMERIC *)data;
        /* Prints precision and scale, then the digit bytes in hex. The loop takes `len` minus the
           two leading bytes of precision and scale, capped at `CS_MAX_NUMLEN`. For example, a
           `len` of 19 prints 17 bytes. */
        printf("%d,%d:", n->precision, n->scale);
        for (i = 0; i < len - 2 && i < CS_MAX_NUMLEN; i++)
            printf("%02x", n->array[i]);
        break;
    }
    case CS_BINARY_TYPE: case CS_VARBINARY_TYPE: case CS_IMAGE_TYPE: case CS_LONGBINARY_TYPE:
        if (len <= 0) {
            fputs("NULL", stdout);
            break;
        }
        fputs("0x", stdout);
        for (i = 0; i < len; i++)
            printf("%02x", data[i]);
        break;
    default:
        if (len < 0)
            fputs("NULL", stdout);
        else if (len == 0)
            fputs("NULL", stdout);
        else
            fwrite(data, 1, (size_t)len, stdout);
    }
}

/* Reads the rows of the current result with ct_get_data, each column in
 * pieces of at most `piece` bytes (0: whole), and prints them. */
static int rows(CS_COMMAND *cmd, const char *what, int piece)
{
    /* `fmt` holds at most 64 column formats, so `n` is clamped at 64 and further columns are
       neither described nor printed. One static buffer of 1 MiB is reused for every column, which
       cuts any value at that size. */
    CS_INT n, i, rc, got;
    CS_DATAFMT fmt[64];
    static CS_BYTE buf[1 << 20];
    if (ct_res_info(cmd, CS_NUMDATA, &n, CS_UNUSED, NULL) != CS_SUCCEED)
        return 1;
    if (n > 64)
        n = 64;
    printf("cols %d\n", (int)n);
    for (i = 0; i < n; i++) {
        memset(&fmt[i], 0, sizeof fmt[i]);
        ct_describe(cmd, i + 1, &fmt[i]);
        printf("col %d %.*s %d %d %d %d %d %d\n", (int)i + 1, (int)fmt[i].namelen, fmt[i].name,
               (int)fmt[i].datatype, (int)fmt[i].maxlength, (int)fmt[i].status, (int)fmt[i].usertype,
               (int)fmt[i].precision, (int)fmt[i].scale);
    }
    /* A row that comes back as `CS_ROW_FAIL` is still printed. The loop ends on any other code,
       and only `CS_FAIL` counts as failure below. */
    while ((rc = ct_fetch(cmd, CS_UNUSED, CS_UNUSED, CS_UNUSED, &got)) == CS_SUCCEED || rc == CS_ROW_FAIL) {
        printf("%s ", what);
        for (i = 0; i < n; i++) {
            CS_INT total = 0, len = 0;
            CS_RETCODE g;
            if (i)
                fputc('|', stdout);
            /* `ct_get_data` answers `CS_SUCCEED` while the column has more bytes, so the loop goes
               on until the column ends or the buffer is full. With `piece` 0 each call asks for
               all the room left. Only pieces followed by more data print their length. For
               example, a 10-byte column read with `piece` 4 prints <4><4>, and the last 2 bytes
               are counted but not marked. */
            do {
                CS_INT want = piece > 0 ? piece : (CS_INT)(sizeof buf - (size_t)total);
                /* Keeps `buf + total + want` inside the buffer when a piece would run past its
                   end. */
                if (total + want > (CS_INT)sizeof buf)
                    want = (CS_INT)sizeof buf - total;
                len = 0;
                g = ct_get_data(cmd, i + 1, buf + total, want, &len);
                total += len;
                if (piece > 0 && g == CS_SUCCEED)
                    printf("<%d>", (int)len);
            } while (g == CS_SUCCEED && total < (CS_INT)sizeof buf);
            /* A failed read prints "?" for that column, and `continue` skips `print_value` while
               the other columns are still read. */
            if (g == CS_FAIL) {
                fputs("?", stdout);
                continue;
            }
            print_value(&fmt[i], buf, total);
        }
        fputc('\n', stdout);
    }
    if (rc == CS_FAIL) {
        puts("fail");
        return 1;
    }
    return 0;
}

/* Reads the rows of a cursor result whose fetches bring `count` rows each:
 * every column bound as text in arrays of that many rows (what FreeTDS
 * wants for a cursor of more than one row a fetch). */
static int bound_rows(CS_COMMAND *cmd, CS_INT count)
{
    /* The arrays are laid out by column, then row, then width: `values[i]` bound with a count of
       rows receives row r of column i at `values[i][r]`, each row `WIDTH` bytes apart. Together
       they take 262144 bytes of values, kept in static storage. */
    enum { MAXCOLS = 16, MAXROWS = 64, WIDTH = 256 };
    static char values[MAXCOLS][MAXROWS][WIDTH];
    static CS_INT lens[MAXCOLS][MAXROWS];
    static CS_SMALLINT inds[MAXCOLS][MAXROWS];
    CS_INT n, i, r, got, rc;
    /* More than 16 columns or more than 64 rows a fetch fails before anything is printed. */
    if (ct_res_info(cmd, CS_NUMDATA, &n, CS_UNUSED, NULL) != CS_SUCCEED || n > MAXCOLS || count > MAXROWS)
        return 1;
    printf("cols %d\n", (int)n);
    for (i = 0; i < n; i++) {
        CS_DATAFMT f;
        memset(&f, 0, sizeof f);
        /* Every column is converted to null-terminated text of at most `WIDTH` bytes, whatever its
           type, with `count` rows per fetch. */
        f.datatype = CS_CHAR_TYPE;
        f.format = CS_FMT_NULLTERM;
        f.maxlength = WIDTH;
        f.count = count;
        if (ct_bind(cmd, i + 1, &f, values[i], lens[i], inds[i]) != CS_SUCCEED)
            return 1;
    }
    /* `got` is the number of rows this fetch brought; the last fetch may bring fewer than `count`.
       An indicator of -1 marks a null. */
    while ((rc = ct_fetch(cmd, CS_UNUSED, CS_UNUSED, CS_UNUSED, &got)) == CS_SUCCEED) {
        printf("fetched %d\n", (int)got);
        for (r = 0; r < got; r++) {
            fputs("row ", stdout);
            for (i = 0; i < n; i++)
                printf("%s%s", i ? "|" : "", inds[i][r] == -1 ? "NULL" : values[i][r]);
            fputc('\n', stdout);
        }
    }
    if (rc == CS_FAIL) {
        puts("fail");
        return 1;
    }
    return 0;
}

/* Set by the cursor command before it reads results, and read by `results` to choose array binding
   when a fetch brings more than one row. Once set, it keeps its value until the next cursor
   command. */
static CS_INT cursor_rows = 1;

/* Walks every result of the command sent until `ct_results` stops answering `CS_SUCCEED`. `failed`
   collects any failed part, so the caller sees 1 if any part failed. The dyn command relies on
   this to stop after a failed prepare. */
static int results(CS_COMMAND *cmd, int piece)
{
    CS_RETCODE rc;
    CS_INT type;
    int failed = 0;
    while ((rc = ct_results(cmd, &type)) == CS_SUCCEED) {
        switch (type) {
        case CS_ROW_RESULT: puts("result row"); failed |= rows(cmd, "row", piece); break;
        case CS_CURSOR_RESULT:
            puts("result cursor");
            failed |= cursor_rows > 1 ? bound_rows(cmd, cursor_rows) : rows(cmd, "row", piece);
            break;
        case CS_PARAM_RESULT: puts("result param"); failed |= rows(cmd, "param", 0); break;
        /* The return status is bound to one integer, and each fetched row overwrites it before it
           is printed. */
        case CS_STATUS_RESULT: {
            CS_INT st = 0, got;
            CS_DATAFMT f;
            memset(&f, 0, sizeof f);
            f.datatype = CS_INT_TYPE;
            f.maxlength = sizeof st;
            f.count = 1;
            ct_bind(cmd, 1, &f, &st, NULL, NULL);
            while (ct_fetch(cmd, CS_UNUSED, CS_UNUSED, CS_UNUSED, &got) == CS_SUCCEED)
                printf("status %d\n", (int)st);
            break;
        }
        /* Comes from the describe steps of the dyn command. Only name, type and maximum length are
           printed, unlike the fuller "col" lines of `rows`. */
        case CS_DESCRIBE_RESULT: {
            CS_INT n = 0, i;
            ct_res_info(cmd, CS_NUMDATA, &n, CS_UNUSED, NULL);
            printf("describe %d\n", (int)n);
            for (i = 0; i < n; i++) {
                CS_DATAFMT f;
                memset(&f, 0, sizeof f);
                ct_describe(cmd, i + 1, &f);
                printf("col %d %.*s %d %d\n", (int)i + 1, (int)f.namelen, f.name, (int)f.datatype, (int)f.maxlength);
            }
            break;
        }
        case CS_CMD_SUCCEED: puts("succeed"); break;
        /* The row count starts at -1 and is printed only when the library gives a count of zero or
           more. */
        case CS_CMD_DONE: {
            CS_INT count = -1;
            if (ct_res_info(cmd, CS_ROW_COUNT, &count, CS_UNUSED, NULL) == CS_SUCCEED && count >= 0)
                printf("count %d\n", (int)count);
            break;
        }
        case CS_CMD_FAIL: puts("fail"); failed = 1; break;
        default: printf("result %d\n", (int)type);
        }
    }
    /* `CS_FAIL` from `ct_results` itself fails the command even when each part read so far
       succeeded. */
    if (rc == CS_FAIL) {
        puts("fail");
        return 1;
    }
    return failed;
}

/* Parameters "@name=type:value[:out]" separated by blanks, given with
 * ct_param. */
static int params(CS_COMMAND *cmd, char *text)
{
    /* Each parameter index k has its own slot in these static arrays, so the values of up to 32
       parameters stay in place until the command is sent. */
    static CS_INT ints[32];
    static CS_FLOAT flts[32];
    static CS_MONEY mnys[32];
    static CS_NUMERIC nums[32];
    static CS_DATETIME dts[32];
    static char texts[32][256];
    char *p, *save = NULL;
    int k = 0;
    /* Tokens are split on blanks in place, so no value can hold a blank. Tokens past the 32nd are
       not read. */
    for (p = strtok_r(text, " ", &save); p && k < 32; p = strtok_r(NULL, " ", &save), k++) {
        CS_DATAFMT f;
        char *eq = strchr(p, '='), *type, *value, *out;
        CS_SMALLINT ind = 0;
        void *data;
        CS_INT len = CS_UNUSED;
        /* A token without "=" or without a type and value fails the whole command. */
        if (!eq)
            return 1;
        *eq = 0;
        type = eq + 1;
        value = strchr(type, ':');
        if (!value)
            return 1;
        *value++ = 0;
        /* For example, "@x=int:5:out" splits into the name "@x", the type "int", the value "5" and
           "out". Any fourth field other than "out" leaves the parameter an input. */
        out = strchr(value, ':');
        if (out)
            *out++ = 0;
        memset(&f, 0, sizeof f);
        strncpy(f.name, p, sizeof f.name - 1);
        f.namelen = (CS_INT)strlen(f.name);
        f.status = out && strcmp(out, "out") == 0 ? CS_RETURN : CS_INPUTVALUE;
        /* The value NULL sets the indicator to -1, and the value is then passed to `ct_param` as a
           null pointer with length 0. */
        ind = strcmp(value, "NULL") == 0 ? -1 : 0;
        if (strcmp(type, "int") == 0) {
            ints[k] = atoi(value);
            f.datatype = CS_INT_TYPE;
            data = &ints[k];
        } else if (strcmp(type, "float") == 0) {
            flts[k] = atof(value);
            f.datatype = CS_FLOAT_TYPE;
            data = &flts[k];
        } else if (strcmp(type, "money") == 0) {
            /* The integer counts units of 1/10000 and is split into two halves. For example, 50000
               (5.0000) gives `mnyhigh` 0 and `mnylow` 50000. */
            long long v = atoll(value);
            mnys[k].mnyhigh = (CS_INT)(v >> 32);
            mnys[k].mnylow = (CS_UINT)(v & 0xFFFFFFFF);
            f.datatype = CS_MONEY_TYPE;
            data = &mnys[k];
        } else if (strcmp(type, "datetime") == 0) {
            /* The value is "days,ticks". For example, "40000,300" gives 40000 days, because `atoi`
               stops at the comma, and 300 ticks. With no comma the time is 0. */
            dts[k].dtdays = atoi(value);
            dts[k].dttime = strchr(value, ',') ? atoi(strchr(value, ',') + 1) : 0;
            f.datatype = CS_DATETIME_TYPE;
            data = &dts[k];
        } else if (strcmp(type, "numeric") == 0) {
            /* The text is converted with `cs_convert` into numeric(18,4), so "12.5" becomes
               12.5000. A failed conversion fails the command, and a null skips the conversion. */
            CS_DATAFMT src;
            memset(&src, 0, sizeof src);
            src.datatype = CS_CHAR_TYPE;
            src.maxlength = (CS_INT)strlen(value);
            f.datatype = CS_NUMERIC_TYPE;
            f.precision = 18;
            f.scale = 4;
            f.maxlength = sizeof(CS_NUMERIC);
            if (ind == 0 && cs_convert(ctx, &src, value, &f, &nums[k], NULL) != CS_SUCCEED)
                return 1;
            data = &nums[k];
        } else {
            strncpy(texts[k], value, 255);
            f.datatype = CS_CHAR_TYPE;
            f.maxlength = 255;
            len = (CS_INT)strlen(texts[k]);
            data = texts[k];
        }
        /* Fixed-size types pass `CS_UNUSED` as their length, and text passes its byte count. */
        if (ct_param(cmd, &f, ind ? NULL : data, ind ? 0 : len, ind) != CS_SUCCEED)
            return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    CS_CONNECTION *con;
    CS_COMMAND *cmd;
    /* `fgets` reads up to 65535 characters, so a longer input line is read as more than one
       command. */
    static char line[65536];
    /* Counts cursors so each one is declared under a fresh name: C1, C2 and so on. */
    int cursors = 0;
    if (argc < 4) {
        fprintf(stderr, "usage: ct_client SERVER USER PASSWORD < commands\n");
        return 2;
    }
    /* Exit code 2 means bad usage or a failed setup. Exit code 1 means a failed login. */
    if (cs_ctx_alloc(CS_VERSION_100, &ctx) != CS_SUCCEED || ct_init(ctx, CS_VERSION_100) != CS_SUCCEED)
        return 2;
    /* The callbacks are set on the context before `ct_con_alloc`, so the connection made below has
       them. */
    ct_callback(ctx, NULL, CS_SET, CS_CLIENTMSG_CB, (CS_VOID *)on_client);
    ct_callback(ctx, NULL, CS_SET, CS_SERVERMSG_CB, (CS_VOID *)on_server);
    ct_con_alloc(ctx, &con);
    ct_con_props(con, CS_SET, CS_USERNAME, argv[2], CS_NULLTERM, NULL);
    ct_con_props(con, CS_SET, CS_PASSWORD, argv[3], CS_NULLTERM, NULL);
    ct_con_props(con, CS_SET, CS_APPNAME, "ct_client", CS_NULLTERM, NULL);
    if (ct_connect(con, argv[1], CS_NULLTERM) != CS_SUCCEED) {
        puts("login failed");
        ct_con_drop(con);
        ct_exit(ctx, CS_FORCE_EXIT);
        cs_ctx_drop(ctx);
        return 1;
    }
    puts("login ok");
    fflush(stdout);
    /* One command structure serves every line. Each command reads its results through `results`
       before the next command is built on it. */
    ct_cmd_alloc(con, &cmd);
    while (fgets(line, sizeof line, stdin)) {
        char *arg, *semi;
        size_t n = strlen(line);
        /* Strips the trailing newline and carriage return, so CRLF input works too. */
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        /* The first word is the command. Without a blank, `arg` points at the empty string at the
           line's end. */
        arg = strchr(line, ' ');
        if (arg)
            *arg++ = 0;
        else
            arg = line + n;
        /* The cut at " ; " is made for every command, so the text of any command ends at its first
           " ; ". Only sql, lang and dyn use what follows as parameters. */
        semi = strstr(arg, " ; ");
        if (semi) {
            *semi = 0;
            semi += 3;
        }
        if (strcmp(line, "sql") == 0 || strcmp(line, "lang") == 0) {
            if (ct_command(cmd, CS_LANG_CMD, arg, CS_NULLTERM, CS_UNUSED) != CS_SUCCEED ||
                (semi && params(cmd, semi)) || ct_send(cmd) != CS_SUCCEED)
                puts("fail");
            else
                results(cmd, 0);
        } else if (strcmp(line, "pieces") == 0) {
            /* For example, "pieces 4 select 1" reads with pieces of 4 bytes. The text starts after
               the number's blank. */
            int piece = atoi(arg);
            char *text = strchr(arg, ' ');
            if (!text || ct_command(cmd, CS_LANG_CMD, text + 1, CS_NULLTERM, CS_UNUSED) != CS_SUCCEED ||
                ct_send(cmd) != CS_SUCCEED)
                puts("fail");
            else
                results(cmd, piece);
        } else if (strcmp(line, "rpc") == 0) {
            char *rest = strchr(arg, ' ');
            if (rest)
                *rest++ = 0;
            /* Parameters are given between `ct_command` and `ct_send`. A malformed parameter
               prints "fail" without sending. */
            if (ct_command(cmd, CS_RPC_CMD, arg, CS_NULLTERM, CS_NO_RECOMPILE) != CS_SUCCEED ||
                (rest && params(cmd, rest)) || ct_send(cmd) != CS_SUCCEED)
                puts("fail");
            else
                results(cmd, 0);
        } else if (strcmp(line, "dyn") == 0) {
            /* Every dyn command uses the same statement id "S1" and deallocates it at the end, so
               the next dyn command can prepare it again. The steps after a successful prepare all
               run, whatever the describes answer. */
            if (ct_dynamic(cmd, CS_PREPARE, "S1", CS_NULLTERM, arg, CS_NULLTERM) != CS_SUCCEED ||
                ct_send(cmd) != CS_SUCCEED || results(cmd, 0)) {
                puts("fail");
            } else {
                puts("prepared");
                if (ct_dynamic(cmd, CS_DESCRIBE_INPUT, "S1", CS_NULLTERM, NULL, CS_UNUSED) == CS_SUCCEED &&
                    ct_send(cmd) == CS_SUCCEED)
                    results(cmd, 0);
                if (ct_dynamic(cmd, CS_DESCRIBE_OUTPUT, "S1", CS_NULLTERM, NULL, CS_UNUSED) == CS_SUCCEED &&
                    ct_send(cmd) == CS_SUCCEED)
                    results(cmd, 0);
                if (ct_dynamic(cmd, CS_EXECUTE, "S1", CS_NULLTERM, NULL, CS_UNUSED) != CS_SUCCEED ||
                    (semi && params(cmd, semi)) || ct_send(cmd) != CS_SUCCEED)
                    puts("fail");
                else
                    results(cmd, 0);
                if (ct_dynamic(cmd, CS_DEALLOC, "S1", CS_NULLTERM, NULL, CS_UNUSED) != CS_SUCCEED ||
                    ct_send(cmd) != CS_SUCCEED)
                    puts("fail");
                else
                    results(cmd, 0);
            }
        } else if (strcmp(line, "cursor") == 0) {
            /* `cursor_rows` is never below 1, but `CS_CURSOR_ROWS` gets the number as given. */
            CS_INT nrows = atoi(arg);
            char *text = strchr(arg, ' ');
            char name[32];
            snprintf(name, sizeof name, "C%d", ++cursors);
            cursor_rows = nrows > 0 ? nrows : 1;
            /* Declare, rows and open are built up and go to the server in one send. Close with
               dealloc is sent after all rows have been printed. */
            if (!text ||
                ct_cursor(cmd, CS_CURSOR_DECLARE, name, CS_NULLTERM, text + 1, CS_NULLTERM, CS_READ_ONLY) != CS_SUCCEED ||
                ct_cursor(cmd, CS_CURSOR_ROWS, NULL, CS_UNUSED, NULL, CS_UNUSED, nrows) != CS_SUCCEED ||
                ct_cursor(cmd, CS_CURSOR_OPEN, NULL, CS_UNUSED, NULL, CS_UNUSED, CS_UNUSED) != CS_SUCCEED ||
                ct_send(cmd) != CS_SUCCEED) {
                puts("fail");
            } else {
                results(cmd, 0);
                if (ct_cursor(cmd, CS_CURSOR_CLOSE, NULL, CS_UNUSED, NULL, CS_UNUSED, CS_DEALLOC) != CS_SUCCEED ||
                    ct_send(cmd) != CS_SUCCEED)
                    puts("fail");
                else
                    results(cmd, 0);
            }
        } else if (strcmp(line, "cancel") == 0) {
            /* Only the first column is bound, as an integer. The line reports whether a first row
               came, then cancels all that is left of the command. */
            CS_INT type, got;
            if (ct_command(cmd, CS_LANG_CMD, arg, CS_NULLTERM, CS_UNUSED) != CS_SUCCEED || ct_send(cmd) != CS_SUCCEED ||
                ct_results(cmd, &type) != CS_SUCCEED) {
                puts("fail");
            } else {
                CS_INT v;
                CS_DATAFMT f;
                memset(&f, 0, sizeof f);
                f.datatype = CS_INT_TYPE;
                f.maxlength = sizeof v;
                f.count = 1;
                ct_bind(cmd, 1, &f, &v, NULL, NULL);
                printf("first %s\n", ct_fetch(cmd, CS_UNUSED, CS_UNUSED, CS_UNUSED, &got) == CS_SUCCEED ? "row" : "none");
                puts(ct_cancel(NULL, cmd, CS_CANCEL_ALL) == CS_SUCCEED ? "cancel ok" : "fail");
                /* FreeTDS answers the first ct_send after a cancel with
                 * CS_CANCELED and clears the cancel then: a dummy send
                 * takes that answer. */
                if (ct_command(cmd, CS_LANG_CMD, "", CS_NULLTERM, CS_UNUSED) == CS_SUCCEED)
                    printf("send after cancel %d\n", (int)ct_send(cmd));
            }
        }
        /* Flushing after each command lets a reader see the output of one command before it writes
           the next. */
        fflush(stdout);
    }
    /* Teardown runs in the reverse order of setup: command, connection, library, context. */
    ct_cmd_drop(cmd);
    ct_close(con, CS_UNUSED);
    ct_con_drop(con);
    ct_exit(ctx, CS_UNUSED);
    cs_ctx_drop(ctx);
    return 0;
}
