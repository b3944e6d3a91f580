ALTER TABLE template_assignment ADD `condition` VARCHAR(32) NOT NULL DEFAULT 'Default' AFTER subplaylist,
  DROP PRIMARY KEY, ADD PRIMARY KEY (station, subplaylist, `condition`, weekday, hour);
ALTER TABLE musictemplate_assignment ADD `condition` VARCHAR(32) NOT NULL DEFAULT 'Default' AFTER subplaylist,
  DROP PRIMARY KEY, ADD PRIMARY KEY (station, subplaylist, `condition`, weekday, hour);
ALTER TABLE transitiontemplate_assignment ADD `condition` VARCHAR(32) NOT NULL DEFAULT 'Default' AFTER subplaylist,
  DROP PRIMARY KEY, ADD PRIMARY KEY (station, subplaylist, `condition`, weekday, hour);

ALTER TABLE playlist ADD starttime DATETIME DEFAULT NULL, ADD startposition REAL DEFAULT NULL, ADD stoptime DATETIME DEFAULT NULL;

ALTER TABLE items ADD level_peak REAL, ADD level_truepeak REAL, ADD level_loudness REAL, ADD options VARCHAR(1024);
