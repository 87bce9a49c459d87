// Replaced by the hosting modes.
