// A second workstation for the claim save tests: it saves claims into a data
// folder through the claim store, as a clerk at another computer does.
// Commands on stdin, one line each, one answer line each:
//
//   open <data folder>   the folder as database "MyData"; "ok" or "err <text>"
//   save <amount>        a claim of employee 1 under claim type 1 on
//                        13/03/2024; "saved", "refused <message>" or
//                        "failed <error>"
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "core/datehelpers.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "hr/claimstore.h"
#include "schema/tabledefs.h"

int main() {
  using namespace tolvan;
  TTOLVANSession& session = DefaultSession();
  session.Open();
  session.AddPassword(std::string(lumen::kTablePassword));
  // The other workstation's save holds the entitlement row only briefly:
  // wait for it rather than give up.
  session.SetLockRetryCount(100);
  session.SetLockWaitTime(20);
  TTOLVANDatabase database;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    if (command == "quit") break;
    std::string reply = "ok";
    try {
      if (command == "open") {
        database.SetSessionName("Default");
        database.SetDatabaseName("MyData");
        database.SetDirectory(argument);
        database.Open();
      } else if (command == "save") {
        lumen::TClaimEntry claim;
        claim.Date = lumen::EncodeDate(2024, 3, 13);
        claim.Clmrecno = 1;
        claim.Erecno = 1;
        claim.Desc = "Parking";
        claim.Amt = Currency::Parse(argument);
        const lumen::TClaimSaveResult result =
            lumen::TClaimSave(database).Save(claim, nullptr, nullptr);
        if (result.Outcome == lumen::TSaveOutcome::Saved)
          reply = "saved";
        else if (!result.Refusal.empty())
          reply = "refused " + result.Refusal;
        else
          reply = "failed " + result.Error;
      } else {
        reply = "err unknown command";
      }
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
