// MySQL Connector/C++ 1.1 through its JDBC-like interface, as its documentation shows:
// Statement::executeQuery, then ResultSet::next and a getter per column (getInt, getInt64,
// getDouble for DOUBLE and DECIMAL, getString for texts and, having no date type, for DATE and
// DATETIME, which the program then reads by position), wasNull after the nullable one.

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <mysql_connection.h>
#include <mysql_driver.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchServer.h"
#include "bench/PeerSide.h"

namespace peers {
namespace {

void convertRow(const sql::ResultSet& rs, Checksum& sum) {
  sum.integer(rs.getInt(1));
  sum.integer(rs.getInt64(2));
  sum.real(double(rs.getDouble(3)));
  sum.money(double(rs.getDouble(4)));
  const std::string name = rs.getString(5);
  sum.text(name);
  const std::string day = rs.getString(6);
  sum.day(benchserver::isoDayNumber(day.data(), day.size()));
  const std::string created = rs.getString(7);
  sum.stamp(benchserver::isoDayNumber(created.data(), created.size()),
            benchserver::isoSecondOfDay(created.data(), created.size()));
  const std::string note = rs.getString(8);
  if (rs.wasNull())
    sum.null();
  else
    sum.text(note);
}

class CppConnSide final : public PeerSide {
 public:
  bool connect(std::string& failure) override {
    const benchserver::Server& s = *benchserver::server;
    try {
      sql::mysql::MySQL_Driver* driver = sql::mysql::get_mysql_driver_instance();
      connection_.reset(driver->connect("unix://" + s.socket, s.user, s.password));
      connection_->setSchema(s.database);
      statement_.reset(connection_->createStatement());
      return true;
    } catch (const sql::SQLException& e) {
      failure = std::string("Connector/C++ connect: ") + e.what();
      return false;
    }
  }

  void load(const std::string& statement, Checksum& sum) override {
    std::unique_ptr<sql::ResultSet> rs(statement_->executeQuery(statement));
    while (rs->next()) convertRow(*rs, sum);
  }

  void point(const std::vector<std::string>& statements, Checksum& sum) override {
    for (const std::string& statement : statements) {
      std::unique_ptr<sql::ResultSet> rs(statement_->executeQuery(statement));
      if (!rs->next()) throw std::runtime_error("no row: " + statement);
      convertRow(*rs, sum);
    }
  }

 private:
  std::unique_ptr<sql::Connection> connection_;
  std::unique_ptr<sql::Statement> statement_;
};

}  // namespace

std::unique_ptr<PeerSide> makeCppConnSide() { return std::make_unique<CppConnSide>(); }

}  // namespace peers
