// Placeholder for a subsystem folder with no sources yet.
