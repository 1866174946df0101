/*
 * Throws std::logic_error when a query object lacking statements or sub-queries is used as one.
 */
#include "storage/expr/expression_context.h"

#include <stdexcept>

namespace vovida {

void TExpressionQuery::ParseStatement(TExpressionParser& Parser, TExpressionQuery* OuterQuery) {
    (void)Parser;
    (void)OuterQuery;
    throw std::logic_error("this query object holds no statements");
}

void TExpressionQuery::ApplySubQueryFilter(TExpToken& InNode) {
    (void)InNode;
    // Returning quietly would let GetResultRecordCount's default 0 pass for a sub-query without
    // matches.
    throw std::logic_error("this query object has no sub-query result");
}

}  // namespace vovida
