// The system-catalog queries; see inf_catalog_sql.h.
#include "drivers/informix/catalog/inf_catalog_sql.h"

namespace {

// " and <column> like '<pattern>%'" when a pattern is given.
std::string likeClause(const char* column, const std::string* pattern) {
  // An absent pattern adds nothing. A given pattern is matched as a prefix: "cust" on tabname
  // becomes " and tabname like 'cust%'".
  if (!pattern) return std::string();
  return std::string(" and ") + column + " like " + infQuoted(*pattern + "%");
}

}  // namespace

std::string infQuoted(const std::string& text) {
  // Each single quote is doubled inside the quotes, so o'b becomes 'o''b'.
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string infLowered(const std::string& text) {
  std::string out = text;
  // Only ASCII letters are folded. Other bytes pass through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string infOwnersQuery() { return "select distinct owner from informix.systables"; }

std::string infTablesQuery(uint32_t types, const std::string& restrictTo, const std::string* owner,
                           const std::string* table) {
  std::string text = "select owner,tabname,tabtype,tabid from informix.systables where tabtype in (";
  // Tables and system tables share the letter T and are told apart later by tabid. The last comma
  // is turned into the closing parenthesis: a view-only request gives in ('V').
  if (types & (infTypesTable | infTypesSystem)) text += "'T',";
  if (types & infTypesView) text += "'V',";
  if (types & infTypesSynonym) text += "'S','P',";
  if (text.back() == ',') text.back() = ')';
  else text += "'')";
  if (!restrictTo.empty()) {
    const std::string user = infQuoted(restrictTo);
    text += " and (owner = " + user +
            " or exists (select 1 from informix.systabauth where informix.systables.tabid=informix.systabauth.tabid"
            " and grantee in ('public'," + user + ")))";
  }
  return text + likeClause("owner", owner) + likeClause("tabname", table);
}

std::string infColumnsQuery(const std::string* owner, const std::string* table, const std::string* column) {
  return "Select owner,tabname,colname,coltype,collength,colno,informix.syscolumns.tabid from "
         "informix.syscolumns,informix.systables where informix.syscolumns.tabid=informix.systables.tabid" +
         likeClause("owner", owner) + likeClause("informix.systables.tabname", table) +
         likeClause("colname", column) + " order by 1, 2, 6";
}

std::string infProceduresQuery(const std::string& user, bool ansi, const std::string* owner,
                               const std::string* procedure) {
  const std::string quotedUser = infQuoted(user);
  std::string text =
      "Select distinct owner, procname, numargs from informix.sysprocedures, informix.sysprocauth where "
      "( informix.sysprocedures.procid = informix.sysprocauth.procid and grantee in ('public'," +
      quotedUser + ")";
  // In an ANSI database, the user's own procedures qualify even without a grant.
  if (ansi) text += " or owner like " + quotedUser;
  text += ")";
  return text + likeClause("owner", owner) + likeClause("procname", procedure) + " order by 1, 2";
}

std::string infStatisticsColumnsQuery(const std::string& table, const std::string* owner) {
  std::string text =
      "Select colname,coltype,collength,colno from informix.syscolumns A, informix.systables B where "
      "A.tabid=B.tabid and B.tabname=" + infQuoted(table);
  if (owner) text += " and owner=" + infQuoted(*owner);
  return text + " order by colno";
}

std::string infStatisticsQuery(const std::string& table, const std::string& owner, bool uniqueOnly, bool withTable) {
  std::string text =
      "Select b.owner,tabname,idxtype,idxname,clustered,part1,part2,part3,part4,part5,part6,part7,part8 from "
      "informix.sysindexes a, informix.systables b where a.tabid=b.tabid and tabname=" + infQuoted(table);
  if (uniqueOnly) text += " and idxtype='U'";
  text += " and b.owner=" + infQuoted(owner);
  if (withTable)
    text += " union Select owner,tabname,'',' ','', 0, 0, 0, 0, 0, 0, 0, 0 from informix.systables where tabname=" +
            infQuoted(table) + " and owner=" + infQuoted(owner);
  return text;
}

std::string infSpecialQuery(const std::string* owner, const std::string& table, bool ansi) {
  std::string text = "SELECT ROWID FROM ";
  if (owner) {
    // An ANSI owner is quoted as an identifier, with inner double quotes doubled. Otherwise the
    // owner is placed as given. The table name is always appended as passed in.
    if (ansi) {
      text += "\"";
      for (char c : *owner) {
        text += c;
        if (c == '"') text += '"';
      }
      text += "\"";
    } else {
      text += *owner;
    }
    text += ".";
  }
  return text + table;
}
