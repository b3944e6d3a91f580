ALTER TABLE template_assignment ADD COLUMN condition VARCHAR NOT NULL DEFAULT 'Default';
ALTER TABLE template_assignment DROP CONSTRAINT template_assignment_pkey;
ALTER TABLE template_assignment ADD PRIMARY KEY (station, subplaylist, condition, weekday, hour);

ALTER TABLE musictemplate_assignment ADD COLUMN condition VARCHAR NOT NULL DEFAULT 'Default';
ALTER TABLE musictemplate_assignment DROP CONSTRAINT musictemplate_assignment_pkey;
ALTER TABLE musictemplate_assignment ADD PRIMARY KEY (station, subplaylist, condition, weekday, hour);

ALTER TABLE transitiontemplate_assignment ADD COLUMN condition VARCHAR NOT NULL DEFAULT 'Default';
ALTER TABLE transitiontemplate_assignment DROP CONSTRAINT transitiontemplate_assignment_pkey;
ALTER TABLE transitiontemplate_assignment ADD PRIMARY KEY (station, subplaylist, condition, weekday, hour);

ALTER TABLE playlist ADD COLUMN starttime TIMESTAMP DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN startposition REAL DEFAULT NULL;
ALTER TABLE playlist ADD COLUMN stoptime TIMESTAMP DEFAULT NULL;

ALTER TABLE items ADD COLUMN level_peak REAL;
ALTER TABLE items ADD COLUMN level_truepeak REAL;
ALTER TABLE items ADD COLUMN level_loudness REAL;
ALTER TABLE items ADD COLUMN options VARCHAR;
