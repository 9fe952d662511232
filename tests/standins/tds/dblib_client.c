/* A tiny DB-Library client for the tests of the TDS test server. It logs on
 * to a server named in freetds.conf and runs the commands it reads from
 * standard input, one a line, printing what DB-Library reports in a plain
 * form that the tests compare:
 *
 *   sql TEXT            dbcmd, dbsqlexec, then every result
 *   rpc NAME [P ...]    dbrpcinit/dbrpcparam/dbrpcsend; P is @name=type:value
 *                       or @name=type:value:out (types int, char, float,
 *                       money, datetime; value NULL for a null)
 *   use DB              dbuse
 *   dbname              prints the current database
 *   cancel TEXT         runs TEXT, reads one row, then dbcancel
 *   timeout N           dbsettime
 *   sqlsend TEXT        dbsqlsend, then dbsqlok and the results
 *
 * Output lines: "msg NUMBER SEVERITY STATE PROC LINE TEXT" for server
 * messages, "err DBERR SEVERITY TEXT" for library errors, "cols N", then
 * "col I NAME TYPE LEN VARYLEN USERTYPE", "row V|V|..." with NULL for a
 * null, "count N", "status N", "ret NAME TYPE VALUE", "fail" when a call
 * fails, "dead" when the connection is lost.
 *
 * Usage: dblib_client SERVER USER PASSWORD [DATABASE] < commands
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sybfront.h>
#include <sybdb.h>

static int on_err(DBPROCESS *dbproc, int severity, int dberr, int oserr, char *dberrstr, char *oserrstr)
{
    printf("err %d %d %s\n", dberr, severity, dberrstr ? dberrstr : "");
    fflush(stdout);
    if (dberr == SYBETIME)
        return INT_CANCEL;
    return INT_CANCEL;
}

static int on_msg(DBPROCESS *dbproc, DBINT msgno, int msgstate, int severity, char *msgtext, char *srvname,
                  char *procname, int line)
{
    printf("msg %d %d %d %s %d %s\n", (int)msgno, severity, msgstate, procname && *procname ? procname : "-",
           line, msgtext ? msgtext : "");
    fflush(stdout);
    return 0;
}

/* One value as text: integers and floats in decimal, money as its integer
 * of 1/10000 units, dates as days and ticks (or minutes), binary in hex,
 * text as it is. */
static void print_value(DBPROCESS *dbproc, int type, BYTE *data, DBINT len)
{
    if (data == NULL) {
        fputs("NULL", stdout);
        return;
    }
    switch (type) {
    case SYBINT1: printf("%u", (unsigned)*(DBTINYINT *)data); break;
    case SYBBIT: printf("%u", (unsigned)*(DBBIT *)data); break;
    case SYBINT2: printf("%d", (int)*(DBSMALLINT *)data); break;
    case SYBINT4: printf("%d", (int)*(DBINT *)data); break;
    case SYBINT8: printf("%lld", (long long)*(DBBIGINT *)data); break;
    case SYBREAL: printf("%.9g", (double)*(DBREAL *)data); break;
    case SYBFLT8: printf("%.17g", (double)*(DBFLT8 *)data); break;
    case SYBMONEY: {
        DBMONEY *m = (DBMONEY *)data;
        long long v = ((long long)m->mnyhigh << 32) | (unsigned)m->mnylow;
        printf("%lld", v);
        break;
    }
    case SYBMONEY4: printf("%d", (int)((DBMONEY4 *)data)->mny4); break;
    case SYBDATETIME: {
        DBDATETIME *d = (DBDATETIME *)data;
        printf("%d,%d", (int)d->dtdays, (int)d->dttime);
        break;
    }
    case SYBDATETIME4: {
        DBDATETIME4 *d = (DBDATETIME4 *)data;
        printf("%u,%u", (unsigned)d->days, (unsigned)d->minutes);
        break;
    }
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE: {
        DBINT i;
        fputs("0x", stdout);
        for (i = 0; i < len; i++)
            printf("%02x", data[i]);
        break;
    }
    case SYBCHAR: case SYBVARCHAR: case SYBTEXT:
        fwrite(data, 1, (size_t)len, stdout);
        break;
    default: {
        char buf[256];
        DBINT n = dbconvert(dbproc, type, data, len, SYBCHAR, (BYTE *)buf, sizeof buf - 1);
        if (n < 0)
            fputs("?", stdout);
        else {
            buf[n] = 0;
            fputs(buf, stdout);
        }
    }
    }
}

static int results(DBPROCESS *dbproc)
{
    RETCODE rc;
    int failed = 0;
    while ((rc = dbresults(dbproc)) != NO_MORE_RESULTS) {
        int i, n;
        if (rc == FAIL) {
            puts("fail");
            failed = 1;
            if (dbdead(dbproc))
                return 1;
            continue;
        }
        n = dbnumcols(dbproc);
        if (n > 0) {
            printf("cols %d\n", n);
            for (i = 1; i <= n; i++)
                printf("col %d %s %d %d %d %d\n", i, dbcolname(dbproc, i), dbcoltype(dbproc, i),
                       (int)dbcollen(dbproc, i), (int)dbvarylen(dbproc, i), (int)dbcolutype(dbproc, i));
            while ((rc = dbnextrow(dbproc)) != NO_MORE_ROWS) {
                if (rc == FAIL) {
                    puts("fail");
                    return 1;
                }
                fputs("row ", stdout);
                for (i = 1; i <= n; i++) {
                    if (i > 1)
                        fputc('|', stdout);
                    print_value(dbproc, dbcoltype(dbproc, i), dbdata(dbproc, i), dbdatlen(dbproc, i));
                }
                fputc('\n', stdout);
            }
        }
        if (DBCOUNT(dbproc) >= 0)
            printf("count %d\n", (int)DBCOUNT(dbproc));
        if (dbhasretstat(dbproc))
            printf("status %d\n", (int)dbretstatus(dbproc));
        for (i = 1; i <= dbnumrets(dbproc); i++) {
            printf("ret %s %d ", dbretname(dbproc, i), dbrettype(dbproc, i));
            print_value(dbproc, dbrettype(dbproc, i), dbretdata(dbproc, i), dbretlen(dbproc, i));
            fputc('\n', stdout);
        }
    }
    if (dbdead(dbproc)) {
        puts("dead");
        return 1;
    }
    return failed;
}

static int rpc(DBPROCESS *dbproc, char *args)
{
    char *name = strtok(args, " ");
    char *p;
    static DBINT ints[32];
    static DBFLT8 flts[32];
    static DBMONEY mnys[32];
    static DBDATETIME dts[32];
    int k = 0;
    if (name == NULL || dbrpcinit(dbproc, name, 0) == FAIL) {
        puts("fail");
        return 1;
    }
    while ((p = strtok(NULL, " ")) != NULL && k < 32) {
        char *eq = strchr(p, '=');
        char *type, *value, *out;
        BYTE status;
        int isnull;
        if (eq == NULL)
            continue;
        *eq = 0;
        type = eq + 1;
        value = strchr(type, ':');
        if (value == NULL)
            continue;
        *value++ = 0;
        out = strchr(value, ':');
        if (out)
            *out++ = 0;
        status = out && strcmp(out, "out") == 0 ? DBRPCRETURN : 0;
        isnull = strcmp(value, "NULL") == 0;
        if (strcmp(type, "int") == 0) {
            ints[k] = atoi(value);
            dbrpcparam(dbproc, p, status, SYBINT4, -1, isnull ? 0 : -1, isnull ? NULL : (BYTE *)&ints[k]);
        } else if (strcmp(type, "float") == 0) {
            flts[k] = atof(value);
            dbrpcparam(dbproc, p, status, SYBFLT8, -1, isnull ? 0 : -1, isnull ? NULL : (BYTE *)&flts[k]);
        } else if (strcmp(type, "money") == 0) {
            long long v = atoll(value);
            mnys[k].mnyhigh = (DBINT)(v >> 32);
            mnys[k].mnylow = (DBUINT)(v & 0xFFFFFFFF);
            dbrpcparam(dbproc, p, status, SYBMONEY, -1, isnull ? 0 : -1, isnull ? NULL : (BYTE *)&mnys[k]);
        } else if (strcmp(type, "datetime") == 0) {
            dts[k].dtdays = atoi(value);
            dts[k].dttime = strchr(value, ',') ? atoi(strchr(value, ',') + 1) : 0;
            dbrpcparam(dbproc, p, status, SYBDATETIME, -1, isnull ? 0 : -1, isnull ? NULL : (BYTE *)&dts[k]);
        } else {
            int n = isnull ? 0 : (int)strlen(value);
            dbrpcparam(dbproc, p, status, SYBVARCHAR, status ? 255 : -1, n, isnull ? NULL : (BYTE *)value);
        }
        k++;
    }
    if (dbrpcsend(dbproc) == FAIL || dbsqlok(dbproc) == FAIL) {
        puts("fail");
        return results(dbproc);
    }
    return results(dbproc);
}

int main(int argc, char **argv)
{
    LOGINREC *login;
    DBPROCESS *dbproc;
    char line[65536];
    if (argc < 4) {
        fprintf(stderr, "usage: dblib_client SERVER USER PASSWORD [DATABASE] < commands\n");
        return 2;
    }
    if (dbinit() == FAIL)
        return 2;
    dberrhandle(on_err);
    dbmsghandle(on_msg);
    login = dblogin();
    DBSETLUSER(login, argv[2]);
    DBSETLPWD(login, argv[3]);
    DBSETLAPP(login, "dblib_client");
    if (argc > 4)
        DBSETLDBNAME(login, argv[4]);
    dbproc = dbopen(login, argv[1]);
    if (dbproc == NULL) {
        puts("login failed");
        dbexit();
        return 1;
    }
    puts("login ok");
    fflush(stdout);
    while (fgets(line, sizeof line, stdin)) {
        char *cmd = line, *arg;
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        arg = strchr(line, ' ');
        if (arg)
            *arg++ = 0;
        else
            arg = line + n;
        if (dbdead(dbproc)) {
            puts("dead");
            break;
        }
        if (strcmp(cmd, "sql") == 0) {
            if (dbcmd(dbproc, arg) == FAIL || dbsqlexec(dbproc) == FAIL)
                puts("fail");
            results(dbproc);
        } else if (strcmp(cmd, "sqlsend") == 0) {
            if (dbcmd(dbproc, arg) == FAIL || dbsqlsend(dbproc) == FAIL || dbsqlok(dbproc) == FAIL)
                puts("fail");
            results(dbproc);
        } else if (strcmp(cmd, "rpc") == 0) {
            rpc(dbproc, arg);
        } else if (strcmp(cmd, "use") == 0) {
            puts(dbuse(dbproc, arg) == SUCCEED ? "use ok" : "fail");
        } else if (strcmp(cmd, "dbname") == 0) {
            printf("dbname %s\n", dbname(dbproc));
        } else if (strcmp(cmd, "timeout") == 0) {
            dbsettime(atoi(arg));
        } else if (strcmp(cmd, "cancel") == 0) {
            if (dbcmd(dbproc, arg) == FAIL || dbsqlexec(dbproc) == FAIL || dbresults(dbproc) == FAIL) {
                puts("fail");
            } else {
                RETCODE rc = dbnextrow(dbproc);
                printf("first %s\n", rc == REG_ROW ? "row" : "none");
                puts(dbcancel(dbproc) == SUCCEED ? "cancel ok" : "fail");
            }
        }
        fflush(stdout);
    }
    dbclose(dbproc);
    dbexit();
    return 0;
}
