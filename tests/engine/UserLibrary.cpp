// A user library for the engine's library lookups.
extern "C" int tessark_user_answer() { return 42; }
