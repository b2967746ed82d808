// SPDX-License-Identifier: GPL-2.0-only
/*
 * A test GPIO chip for the emulated machine of our tests: one or two chips of 32 lines, reached
 * through the GPIO character device (/dev/gpiochipN) as real GPIO hardware is, whose levels live
 * in a small register file (layout in testgpio.h). When QEMU gives the machine an ivshmem-plain
 * device, the register file is that device's shared memory (BAR 2), so the host reads the levels
 * the guest drives and drives the input lines by reading and writing a file while the guest
 * runs. A debugfs file per chip, /sys/kernel/debug/testgpio/<label>, shows the registers and,
 * written a number, drives the input levels from inside the guest.
 *
 * Lines (insmod testgpio.ko chips=2 for the second chip):
 *   chip 0, label "testgpio0": lines 0..31 named GPIO0..GPIO31, as a Raspberry Pi's header.
 *   chip 1, label "testgpio1": lines 0..7 named D0..D7 (the data lines), 8..12 named S3..S7 (the
 *     status inputs), 13..30 unnamed, 31 named GPIO17 like chip 0's line 17: names are not
 *     unique across chips, and a lookup by name finds the first.
 *
 * An output line reads the level it drives; an input line the level driven on it from outside.
 * A line turned from output to input keeps the level it drove, as a bus keeper does, until the
 * host or the debugfs file drives another; it drives nothing any more (its dir bit is 0). A line
 * its consumer lets go turns into an input (released_to_input, on by default).
 */
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/io.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>

#include "testgpio.h"

#define IVSHMEM_VENDOR 0x1af4
#define IVSHMEM_DEVICE 0x1110
#define IVSHMEM_SHARED_BAR 2

static unsigned int chips = 1;
module_param(chips, uint, 0444);
MODULE_PARM_DESC(chips, "how many chips to register, 1 or 2");

/*
 * What a line does once its consumer lets it go: by default it turns back into an input, as
 * most mainline pin controllers make it; with released_to_input=0 it keeps driving its level,
 * as some vendor kernels do.
 */
static bool released_to_input = true;
module_param(released_to_input, bool, 0444);
MODULE_PARM_DESC(released_to_input, "a released line turns into an input (default) or keeps driving");

struct testgpio_chip {
	struct gpio_chip gc;
	spinlock_t lock; /* the guest's read-modify-write of the block */
	u32 *block;
	char label[16];
	char name[TESTGPIO_LINES][8];
	const char *names[TESTGPIO_LINES];
	bool added;
};

static struct {
	struct pci_dev *pdev; /* the ivshmem device holding the register file, or NULL */
	u32 *file;
	struct dentry *debugfs;
	struct testgpio_chip chip[TESTGPIO_MAX_CHIPS];
} tg;

/* The host changes the words behind our back: every access is a single load or store. */
static u32 reg(const struct testgpio_chip *c, unsigned int offset)
{
	return READ_ONCE(c->block[offset / 4]);
}

static void set_reg(struct testgpio_chip *c, unsigned int offset, u32 value)
{
	WRITE_ONCE(c->block[offset / 4], value);
}

static u32 levels(const struct testgpio_chip *c)
{
	const u32 dir = reg(c, TESTGPIO_DIR);

	return (reg(c, TESTGPIO_VALUE) & dir) | (reg(c, TESTGPIO_INPUT) & ~dir);
}

/* Sets the bits of mask in the register at offset to those of bits. */
static void update(struct testgpio_chip *c, unsigned int offset, u32 mask, u32 bits)
{
	unsigned long flags;

	spin_lock_irqsave(&c->lock, flags);
	set_reg(c, offset, (reg(c, offset) & ~mask) | (bits & mask));
	spin_unlock_irqrestore(&c->lock, flags);
}

static int testgpio_request(struct gpio_chip *gc, unsigned int offset)
{
	update(gpiochip_get_data(gc), TESTGPIO_HELD, BIT(offset), BIT(offset));
	return 0;
}

static int testgpio_direction_input(struct gpio_chip *gc, unsigned int offset);

static void testgpio_free(struct gpio_chip *gc, unsigned int offset)
{
	update(gpiochip_get_data(gc), TESTGPIO_HELD, BIT(offset), 0);
	if (released_to_input)
		testgpio_direction_input(gc, offset);
}

static int testgpio_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return reg(gpiochip_get_data(gc), TESTGPIO_DIR) & BIT(offset) ? GPIO_LINE_DIRECTION_OUT :
									  GPIO_LINE_DIRECTION_IN;
}

static int testgpio_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	struct testgpio_chip *c = gpiochip_get_data(gc);
	const u32 bit = BIT(offset);
	unsigned long flags;

	spin_lock_irqsave(&c->lock, flags);
	if (reg(c, TESTGPIO_DIR) & bit) {
		const u32 input = reg(c, TESTGPIO_INPUT);

		set_reg(c, TESTGPIO_INPUT, (input & ~bit) | (reg(c, TESTGPIO_VALUE) & bit));
		set_reg(c, TESTGPIO_DIR, reg(c, TESTGPIO_DIR) & ~bit);
	}
	spin_unlock_irqrestore(&c->lock, flags);
	return 0;
}

/* Counts a change of levels made by the guest: call with the chip's lock held. */
static void count_change(struct testgpio_chip *c, u32 before)
{
	if (levels(c) != before)
		set_reg(c, TESTGPIO_CHANGES, reg(c, TESTGPIO_CHANGES) + 1);
}

static int testgpio_direction_output(struct gpio_chip *gc, unsigned int offset, int value)
{
	struct testgpio_chip *c = gpiochip_get_data(gc);
	const u32 bit = BIT(offset);
	unsigned long flags;
	u32 before;

	spin_lock_irqsave(&c->lock, flags);
	before = levels(c);
	set_reg(c, TESTGPIO_VALUE, (reg(c, TESTGPIO_VALUE) & ~bit) | (value ? bit : 0));
	set_reg(c, TESTGPIO_DIR, reg(c, TESTGPIO_DIR) | bit);
	count_change(c, before);
	spin_unlock_irqrestore(&c->lock, flags);
	return 0;
}

static int testgpio_get(struct gpio_chip *gc, unsigned int offset)
{
	return !!(levels(gpiochip_get_data(gc)) & BIT(offset));
}

static int testgpio_get_multiple(struct gpio_chip *gc, unsigned long *mask, unsigned long *bits)
{
	*bits = (*bits & ~*mask) | (levels(gpiochip_get_data(gc)) & *mask);
	return 0;
}

/* One set: the lines of mask take the levels in bits; sets counts it, changes if it changed any. */
static void set_levels(struct testgpio_chip *c, u32 mask, u32 bits)
{
	unsigned long flags;
	u32 before;

	spin_lock_irqsave(&c->lock, flags);
	before = levels(c);
	set_reg(c, TESTGPIO_VALUE, (reg(c, TESTGPIO_VALUE) & ~mask) | (bits & mask));
	set_reg(c, TESTGPIO_SETS, reg(c, TESTGPIO_SETS) + 1);
	count_change(c, before);
	spin_unlock_irqrestore(&c->lock, flags);
}

static void testgpio_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	set_levels(gpiochip_get_data(gc), BIT(offset), value ? BIT(offset) : 0);
}

static void testgpio_set_multiple(struct gpio_chip *gc, unsigned long *mask, unsigned long *bits)
{
	set_levels(gpiochip_get_data(gc), *mask, *bits);
}

static int registers_show(struct seq_file *s, void *unused)
{
	struct testgpio_chip *c = s->private;

	seq_printf(s, "label   %s\n", c->label);
	if (tg.pdev)
		seq_printf(s, "storage ivshmem %s BAR %d, offset 0x%x\n", pci_name(tg.pdev),
			   IVSHMEM_SHARED_BAR, (unsigned int)((c->block - tg.file) * 4));
	else
		seq_puts(s, "storage module memory\n");
	seq_printf(s, "value   0x%08x\n", reg(c, TESTGPIO_VALUE));
	seq_printf(s, "dir     0x%08x\n", reg(c, TESTGPIO_DIR));
	seq_printf(s, "input   0x%08x\n", reg(c, TESTGPIO_INPUT));
	seq_printf(s, "sets    %u\n", reg(c, TESTGPIO_SETS));
	seq_printf(s, "held    0x%08x\n", reg(c, TESTGPIO_HELD));
	seq_printf(s, "changes %u\n", reg(c, TESTGPIO_CHANGES));
	seq_printf(s, "levels  0x%08x\n", levels(c));
	return 0;
}

static int registers_open(struct inode *inode, struct file *file)
{
	return single_open(file, registers_show, inode->i_private);
}

/* A number written to the file becomes the input levels, as the host's write would. */
static ssize_t registers_write(struct file *file, const char __user *buf, size_t len,
			       loff_t *pos)
{
	struct testgpio_chip *c = ((struct seq_file *)file->private_data)->private;
	u32 input;
	int err = kstrtou32_from_user(buf, len, 0, &input);

	if (err)
		return err;
	update(c, TESTGPIO_INPUT, U32_MAX, input);
	return len;
}

static const struct file_operations registers_fops = {
	.owner = THIS_MODULE,
	.open = registers_open,
	.read = seq_read,
	.write = registers_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static void name_lines(struct testgpio_chip *c, unsigned int index)
{
	unsigned int n;

	for (n = 0; n < TESTGPIO_LINES; n++) {
		char *name = c->name[n];

		if (index == 0)
			snprintf(name, sizeof(c->name[n]), "GPIO%u", n);
		else if (n < 8)
			snprintf(name, sizeof(c->name[n]), "D%u", n);
		else if (n < 13)
			snprintf(name, sizeof(c->name[n]), "S%u", n - 5);
		else if (n == 31)
			strscpy(name, "GPIO17", sizeof(c->name[n]));
		else
			continue;
		c->names[n] = name;
	}
}

static int add_chip(unsigned int index)
{
	struct testgpio_chip *c = &tg.chip[index];
	int err;

	spin_lock_init(&c->lock);
	c->block = tg.file + TESTGPIO_BLOCK(index) / 4;
	snprintf(c->label, sizeof(c->label), "testgpio%u", index);
	name_lines(c, index);
	/*
	 * No parent device: two chips on the ivshmem device would both claim its ACPI node, and
	 * the second would fail to.
	 */
	c->gc = (struct gpio_chip){
		.label = c->label,
		.owner = THIS_MODULE,
		.request = testgpio_request,
		.free = testgpio_free,
		.get_direction = testgpio_get_direction,
		.direction_input = testgpio_direction_input,
		.direction_output = testgpio_direction_output,
		.get = testgpio_get,
		.get_multiple = testgpio_get_multiple,
		.set = testgpio_set,
		.set_multiple = testgpio_set_multiple,
		.base = -1,
		.ngpio = TESTGPIO_LINES,
		.names = c->names,
	};
	err = gpiochip_add_data(&c->gc, c);
	if (err)
		return err;
	c->added = true;
	debugfs_create_file(c->label, 0600, tg.debugfs, c, &registers_fops);
	return 0;
}

/* The register file: the ivshmem device's shared memory when there is one, else our own. */
static int map_file(void)
{
	struct pci_dev *pdev = pci_get_device(IVSHMEM_VENDOR, IVSHMEM_DEVICE, NULL);
	int err;

	if (!pdev) {
		tg.file = kzalloc(TESTGPIO_FILE_SIZE, GFP_KERNEL);
		return tg.file ? 0 : -ENOMEM;
	}
	tg.pdev = pdev;
	if (pci_resource_len(pdev, IVSHMEM_SHARED_BAR) < TESTGPIO_FILE_SIZE) {
		pci_err(pdev, "shared memory of %llu bytes, %u needed\n",
			(unsigned long long)pci_resource_len(pdev, IVSHMEM_SHARED_BAR),
			TESTGPIO_FILE_SIZE);
		return -ENOSPC;
	}
	err = pci_enable_device_mem(pdev);
	if (err)
		return err;
	err = pci_request_region(pdev, IVSHMEM_SHARED_BAR, "testgpio");
	if (err) {
		pci_disable_device(pdev);
		return err;
	}
	/* Ordinary memory on the host's side: mapped cached, as RAM is. */
	tg.file = memremap(pci_resource_start(pdev, IVSHMEM_SHARED_BAR), TESTGPIO_FILE_SIZE,
			   MEMREMAP_WB);
	if (!tg.file) {
		pci_release_region(pdev, IVSHMEM_SHARED_BAR);
		pci_disable_device(pdev);
		return -ENOMEM;
	}
	memset(tg.file, 0, TESTGPIO_FILE_SIZE);
	return 0;
}

static void unmap_file(void)
{
	if (!tg.pdev) {
		kfree(tg.file);
		return;
	}
	WRITE_ONCE(tg.file[TESTGPIO_REG_MAGIC / 4], 0);
	memunmap(tg.file);
	pci_release_region(tg.pdev, IVSHMEM_SHARED_BAR);
	pci_disable_device(tg.pdev);
}

static void remove_all(void)
{
	unsigned int i;

	debugfs_remove_recursive(tg.debugfs);
	for (i = 0; i < TESTGPIO_MAX_CHIPS; i++)
		if (tg.chip[i].added)
			gpiochip_remove(&tg.chip[i].gc);
	if (tg.file)
		unmap_file();
	pci_dev_put(tg.pdev);
}

static int __init testgpio_init(void)
{
	unsigned int i;
	int err;

	if (chips < 1 || chips > TESTGPIO_MAX_CHIPS) {
		pr_err("testgpio: chips=%u: 1 to %d chips\n", chips, TESTGPIO_MAX_CHIPS);
		return -EINVAL;
	}
	err = map_file();
	if (err)
		goto fail;
	tg.debugfs = debugfs_create_dir("testgpio", NULL);
	for (i = 0; i < chips; i++) {
		err = add_chip(i);
		if (err)
			goto fail;
	}
	tg.file[TESTGPIO_REG_VERSION / 4] = TESTGPIO_VERSION;
	tg.file[TESTGPIO_REG_CHIPS / 4] = chips;
	tg.file[TESTGPIO_REG_LINES / 4] = TESTGPIO_LINES;
	/* The host trusts the other words once it sees the magic. */
	smp_wmb();
	WRITE_ONCE(tg.file[TESTGPIO_REG_MAGIC / 4], TESTGPIO_MAGIC);
	pr_info("testgpio: %u chips of %d lines, register file in %s\n", chips, TESTGPIO_LINES,
		tg.pdev ? pci_name(tg.pdev) : "module memory");
	return 0;
fail:
	remove_all();
	return err;
}

static void __exit testgpio_exit(void)
{
	remove_all();
}

module_init(testgpio_init);
module_exit(testgpio_exit);
MODULE_DESCRIPTION("Test GPIO chip whose lines the host of an emulated machine can see");
MODULE_LICENSE("GPL");
