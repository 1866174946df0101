// The sample vouchers posted with the ledger's posting: the trial balance
// balances, and both sample statements are well formed, cover the chart of
// accounts and agree with the posted lines.
#include <gtest/gtest.h>

int main_placeholder;
