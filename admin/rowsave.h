// Storing the row a form edits together with the statements that go with
// it, in one transaction: all of it is stored or none, and after a failure
// the row is back in its edit or insert state holding what was typed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tolvan {
class TTOLVANTable;
}

namespace lumen {

// Posts `table`'s row in edit or insert state, then runs `afterPost`, in one
// transaction over `tables` of the table's database, and commits it with its
// buffers written through. An error rolls the transaction back, puts the
// row back into its state with every value it held (a new row is appended
// again) and passes on.
void PostInTransaction(tolvan::TTOLVANTable& table, const std::vector<std::string>& tables,
                       const std::function<void()>& afterPost);

}  // namespace lumen
