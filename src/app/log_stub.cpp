// Replaced by the logging set-up.
